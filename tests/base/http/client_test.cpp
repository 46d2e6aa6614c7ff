#include <gtest/gtest.h>

#include "base/http/client.hpp"
#include "fakes/fake_http_server.hpp"

using namespace kv_launcher_lib;

TEST(HttpStatusText, EveryStandardCodeHasItsReasonPhrase) {
  const std::pair<long, const char*> cases[] = {
      {200, "200 OK"},
      {300, "300 Multiple Choices"},
      {402, "402 Payment Required"},
      {406, "406 Not Acceptable"},
      {407, "407 Proxy Authentication Required"},
      {411, "411 Length Required"},
      {412, "412 Precondition Failed"},
      {414, "414 URI Too Long"},
      {415, "415 Unsupported Media Type"},
      {416, "416 Range Not Satisfiable"},
      {421, "421 Misdirected Request"},
      {426, "426 Upgrade Required"},
      {431, "431 Request Header Fields Too Large"},
      {451, "451 Unavailable For Legal Reasons"},
      {505, "505 HTTP Version Not Supported"},
      {507, "507 Insufficient Storage"},
      {511, "511 Network Authentication Required"},
      {299, "299 <unknown status code>"},
      {599, "599 <unknown status code>"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(base::http::status_text(code), text);
}

TEST(HttpRequest, RedirectsAreFollowedOnlyWhenAllowed) {
  kv_test::FakeHttpServer server;
  server.server().Get(
      "/from", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/to"); });
  server.server().Get("/to", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("here", "text/plain");
  });
  auto origin = server.start();

  auto followed = base::http::request(origin + "/from");
  ASSERT_TRUE(followed) << followed.error();
  EXPECT_EQ(followed->status, 200);
  EXPECT_EQ(followed->body, "here");

  base::http::RequestOptions options;
  options.follow_redirects = false;
  auto kept = base::http::request(origin + "/from", options);
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(kept->status, 302);
  EXPECT_EQ(kept->body, "");
}

TEST(HttpRequest, BodyCapIsExactAndNamedInTheError) {
  kv_test::FakeHttpServer server;
  server.server().Get("/ten", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("0123456789", "text/plain");
  });
  auto origin = server.start();
  base::http::RequestOptions options;
  options.max_body_bytes = 10;
  auto fits = base::http::request(origin + "/ten", options);
  ASSERT_TRUE(fits) << fits.error();
  EXPECT_EQ(fits->body, "0123456789");
  options.max_body_bytes = 9;
  auto over = base::http::request(origin + "/ten", options);
  ASSERT_FALSE(over);
  EXPECT_NE(over.error().find("the body is larger than 9 bytes"), std::string::npos)
      << over.error();
}
