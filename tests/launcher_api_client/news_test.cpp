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

// A list is walked once, entry by entry; what it answers, and which failure it
// tells where several stand, follows the records' rules in their order: a
// repeated member, then `id`, then `data`, then the languages by name.
TEST(NewsReply, EntriesTellTheirFirstFailureInTheRulesOrder) {
  struct Case {
    const char* list;
    const char* expected;  // the page form, or the end of the error text
  };
  const Case cases[] = {
      // Repeats, even after a failing block or before a missing id.
      {R"([{"data":{"en":5},"id":1,"id":2}])", "duplicate field `id`"},
      {R"([{"data":{},"id":1,"data":{}}])", "duplicate field `data`"},
      {R"([{"id":1,"data":{"en":{"title":"t","body":"b"}},"data":5}])", "duplicate field `data`"},
      // `id` before `data`, `data` before its blocks.
      {R"([{"data":{"en":5}}])", "missing field `id`"},
      {R"([{"id":-1,"data":{"en":5}}])", "invalid value: integer `-1`, expected u64"},
      {R"([{"id":null,"data":{}}])", "invalid type: null, expected u64"},
      {R"([{"id":1}])", "missing field `data`"},
      {R"([{"id":1,"data":null}])", "invalid type: null, expected a map"},
      {R"([{"id":1,"data":[1]}])", "invalid type: a sequence, expected a map"},
      {R"([[],{}])", "invalid type: a sequence, expected struct ContentEntry"},
      // Blocks fail in the order of their names, and a later block of a name stands.
      {R"([{"id":1,"data":{"zz":{"title":5},"aa":{"title":"t","body":"b"},"mm":[]}}])",
       "invalid type: a sequence, expected struct LocalizedContentBlock"},
      {R"([{"id":1,"data":{"a":{"title":"t","body":"b"},"a":5}}])",
       "invalid type: integer `5`, expected struct LocalizedContentBlock"},
      {R"([{"id":1,"data":{"a":5,"a":{"title":"t","body":"b"}}}])",
       R"([{"id":1,"data":{"a":{"title":"t","body":"b"}}}])"},
      {R"([{"id":1,"data":{"a":{"body":"x"}}}])", "missing field `title`"},
      {R"([{"id":1,"data":{"en":{"title":"a","title":"b","body":"c","body":5}}}])",
       "invalid type: integer `5`, expected a string"},
      {R"([{"id":1,"data":{"en":{"title":"a","title":"b","body":"c"}}}])",
       R"([{"id":1,"data":{"en":{"title":"b","body":"c"}}}])"},
      // Names with escapes: matched, ordered and repeated as their characters.
      {R"([{"i\u0064":4,"d\u0061ta":{"e\u006e":{"t\u0069tle":"t","bod\u0079":"b"}}}])",
       R"([{"id":4,"data":{"en":{"title":"t","body":"b"}}}])"},
      {R"([{"id":1,"data":{"a":{"title":"t","body":"b"},"\u0061":{"title":"x\/","body":"y"}}}])",
       R"([{"id":1,"data":{"a":{"title":"x/","body":"y"}}}])"},
      {R"([{"id":1,"data":{"zz":{"title":"1","body":"1"},"a\"b":{"title":"2","body":"2"},"a\/":{"title":"3","body":"3"},"a":{"title":"4","body":"4"}}}])",
       R"([{"id":1,"data":{"a":{"title":"4","body":"4"},"a\"b":{"title":"2","body":"2"},"a/":{"title":"3","body":"3"},"zz":{"title":"1","body":"1"}}}])"},
      // White space, other members anywhere and `id` last.
      {R"([ { "data" : { "en" : { "body" : "b" , "x" : [ 1 , { "y" : 2 } ] , "title" : "t" } } , "x" : { } , "id" : 2 } , { "id" : 3 , "data" : { } } ])",
       R"([{"id":2,"data":{"en":{"title":"t","body":"b"}}},{"id":3,"data":{}}])"},
  };
  for (const auto& c : cases) {
    auto got = read_news_reply(std::string(R"({"error":false,"data":)") + c.list + "}");
    if (c.expected[0] == '[') {
      ASSERT_TRUE(got) << c.list << " -> " << got.error().text();
      EXPECT_EQ(*got, c.expected) << c.list;
    } else {
      ASSERT_FALSE(got) << c.list;
      EXPECT_EQ(got.error().text(),
                std::string("Request failed: error decoding response body: ") + c.expected);
    }
  }
}
