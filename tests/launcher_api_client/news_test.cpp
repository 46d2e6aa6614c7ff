#include <gtest/gtest.h>

#include <variant>

#include "launcher_api_client/launcher_api_client.hpp"

using namespace kv_launcher_lib::launcher_api_client;

TEST(NewsReply, EnvelopeRules) {
  using Kind = LauncherApiError::Kind;
  struct Case {
    const char* body;
    std::variant<const char*, Kind> expected;  // the cached/page form, or the error kind
    const char* text = "";                     // start of the error text
  };
  const Case cases[] = {
      {R"({"error":false,"data":[]})", "[]"},
      {R"({"data":[],"msg":"ignored","error":false,"other":{"x":1}})", "[]"},
      {R"({"error":false,"msg":null,"data":[{"id":3,"data":{"en":{"title":"T","body":"B","x":1}},"tags":["a"]},
                                         {"id":18446744073709551615,"data":{}}]})",
       R"([{"id":3,"data":{"en":{"title":"T","body":"B"}}},{"id":18446744073709551615,"data":{}}])"},
      {R"({"error":false,"data":[{"id":1,"data":{"en":{"title":"a","body":"1"},"en":{"title":"b","body":"2"}}}]})",
       R"([{"id":1,"data":{"en":{"title":"b","body":"2"}}}])"},
      // Texts are written with the escapes JSON needs and nothing else.
      {R"({"error":false,"data":[{"id":7,"data":{"f\"r":{"title":"\"q\" \\ \/ \n\t\u0001\u001f \u00e9 é \ud83d\ude00","body":""}}}]})",
       R"([{"id":7,"data":{"f\"r":{"title":"\"q\" \\ / \n\t\u0001\u001f é é 😀","body":""}}}])"},
      {R"({"error":true,"data":[]})", Kind::Api, "Unexpected API error: Unknown error"},
      {R"({"error":true,"msg":null,"data":[]})", Kind::Api, "Unexpected API error: Unknown error"},
      {R"({"error":true,"msg":"busy","data":[]})", Kind::Api, "Unexpected API error: busy"},
      {R"({"error":true,"msg":"busy"})", Kind::Request,
       "Request failed: error decoding response body"},
      {R"({"data":[]})", Kind::Request, "Request failed: "},
      {R"({"error":false,"data":null})", Kind::Request, "Request failed: "},
      {R"({"error":"false","data":[]})", Kind::Request, "Request failed: "},
      {R"({"error":false,"error":false,"data":[]})", Kind::Request, "Request failed: "},
      {R"({"error":false,"data":[{"id":-1,"data":{}}]})", Kind::Request, "Request failed: "},
      {R"({"error":false,"data":[{"id":1.5,"data":{}}]})", Kind::Request, "Request failed: "},
      {R"({"error":false,"data":[{"id":"1","data":{}}]})", Kind::Request, "Request failed: "},
      {R"({"error":false,"data":[{"id":1,"data":{"en":{"title":"a"}}}]})", Kind::Request,
       "Request failed: "},
      {R"({"error":false,"data":[{"id":1,"data":{"en":{"title":1,"body":"b"}}}]})", Kind::Request,
       "Request failed: "},
      {R"({"error":false,"data":[{"id":1}]})", Kind::Request, "Request failed: "},
      {"", Kind::Request, "Request failed: "},
  };
  for (const auto& c : cases) {
    auto got = read_news_reply(c.body);
    if (auto* page = std::get_if<const char*>(&c.expected)) {
      ASSERT_TRUE(got) << c.body << " -> " << got.error().text();
      EXPECT_EQ(*got, *page) << c.body;
    } else {
      ASSERT_FALSE(got) << c.body;
      EXPECT_EQ(got.error().kind, std::get<Kind>(c.expected)) << c.body;
      EXPECT_TRUE(got.error().text().starts_with(c.text)) << got.error().text();
    }
  }
}
