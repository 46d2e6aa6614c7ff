/*
 * Checks the HTTP client against local servers: status texts, redirects, the body cap and the
 * decoding of bodies by charset. The two entry points differ in how they report a body over the
 * cap: request fails as a whole, while fetch still returns the reply with its status and puts the
 * same message in body_error.
 */
#include <gtest/gtest.h>

#include "base/http/body_text.hpp"
#include "base/http/client.hpp"
#include "fakes/fake_hostile.hpp"
#include "fakes/fake_http_server.hpp"

using namespace kv_launcher_lib;

TEST(HttpStatusText, EveryStandardCodeHasItsReasonPhrase) {
  // Codes without a standard phrase, such as 299 and 599, keep their number and get a placeholder
  // text.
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
  // set_redirect without a status answers 302, the value expected further down when redirects are
  // not followed.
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
  // With following off, the redirect itself is the result: a success with status 302 and an empty
  // body, not an error.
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
  // The body is ten bytes long, so a cap of 10 still fits and a cap of 9 is the first to fail.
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

TEST(HttpFetch, EveryStatusBodyIsCappedAfterDecompressionAndKeepsItsContentType) {
  kv_test::FakeHttpServer server;
  server.server().Get("/error", [](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_content("broken", "text/plain; charset=ISO-8859-1");
  });
  server.server().Get("/endless", [](const httplib::Request&, httplib::Response& res) {
    kv_test::hostile_detail::serve_endless(res);
  });
  server.server().Get("/bomb", [](const httplib::Request&, httplib::Response& res) {
    kv_test::hostile_detail::serve_gzip_bomb(res);
  });
  auto origin = server.start();

  // Bodies::Any asks for the body whatever the status is. The same fetch without it, below,
  // succeeds but leaves the body of the 500 reply empty.
  auto error = base::http::fetch(origin + "/error", {}, base::http::Bodies::Any);
  ASSERT_TRUE(error) << error.error();
  EXPECT_EQ(error->status, 500);
  EXPECT_EQ(error->body, "broken");
  // The header comes back unchanged, charset included, because body_text needs it to decode the
  // bytes.
  EXPECT_EQ(error->content_type, "text/plain; charset=ISO-8859-1");
  EXPECT_FALSE(error->body_error);
  auto skipped = base::http::fetch(origin + "/error", {});
  ASSERT_TRUE(skipped);
  EXPECT_EQ(skipped->body, "");

  // A body that never ends, and a gzip stream that inflates without end: the
  // cap counts what the reader would hold, so both stop there.
  for (const char* path : {"/endless", "/bomb"}) {
    SCOPED_TRACE(path);
    base::http::RequestOptions options;
    // 1024 * 1024 is the 1048576 that the message below has to name.
    options.max_body_bytes = 1024 * 1024;
    auto cut = base::http::fetch(origin + path, options, base::http::Bodies::Any);
    // The status arrived before the body went over the cap, so the fetch counts as a success and
    // the overrun is told in body_error.
    ASSERT_TRUE(cut) << cut.error();
    EXPECT_EQ(cut->status, 200);
    ASSERT_TRUE(cut->body_error);
    EXPECT_NE(cut->body_error->find("the body is larger than 1048576 bytes"), std::string::npos)
        << *cut->body_error;
    // What was read up to the cut may be kept, but never more than the cap.
    EXPECT_LE(cut->body.size(), options.max_body_bytes);
    auto request = base::http::request(origin + path, options);
    ASSERT_FALSE(request);
    EXPECT_EQ(request.error(), *cut->body_error);
  }
}

TEST(HttpBodyText, TheNamedCharsetIsDecodedElseUtf8) {
  // charset is the name expected from charset_of, and text is the body expected from body_text, in
  // UTF-8.
  struct Case {
    const char* content_type;
    std::string charset;
    std::string body;
    std::string text;
  };
  // The first literals are split before "e" because a hex escape takes every hex digit that
  // follows, so \xDF and e would run together. The UTF-16 body gives its length, 4, since a plain
  // literal would end at the first NUL.
  const Case cases[] = {
      {"text/plain; charset=ISO-8859-1", "ISO-8859-1",
       "Gr\xF6\xDF"
       "e",
       "Gr\xC3\xB6\xC3\x9F"
       "e"},
      {"application/json;charset=\"windows-1252\"", "windows-1252", "\x80", "\xE2\x82\xAC"},
      {"text/html; q=1 ; CHARSET = utf-16le", "utf-16le", std::string("o\0k\0", 4), "ok"},
      {"text/plain; format=flowed; charset=\"ut\\f-8\"; x=y", "utf-8", "\xC3\xA9", "\xC3\xA9"},
      // None named, or one no decoder knows: UTF-8 with replacements.
      {"application/json", "", "a\xFF", "a\xEF\xBF\xBD"},
      {"", "", "\xC3\xA9", "\xC3\xA9"},
      {"text/plain; charset=x-unknown", "x-unknown", "a\xFF", "a\xEF\xBF\xBD"},
      {"text/plain; charset", "", "a", "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content_type);
    // The parameter's name matches in any case, while its value keeps the case it was written in.
    // Quotes and backslash escapes are undone, so "ut\f-8" gives utf-8, and a charset without a
    // value gives an empty name.
    EXPECT_EQ(base::http::charset_of(c.content_type), c.charset);
    // An unknown name is still reported by charset_of, but the body is then read as UTF-8: the
    // byte FF, which is not valid there, becomes the replacement character EF BF BD.
    EXPECT_EQ(base::http::body_text(c.body, c.content_type), c.text);
  }
}
