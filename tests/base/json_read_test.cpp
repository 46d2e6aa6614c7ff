// Strict JSON reading: repeated members are reported beside the value, and the
// record readers refuse them only where their rules say.
#include <gtest/gtest.h>

#include "base/json/read.hpp"
#include "base/try.hpp"

namespace json = kv_launcher_lib::base::json;

TEST(JsonRead, RepeatedMembersAreReportedBesideTheValue) {
  const std::string text =
      R"({"a":1,"a":2,"extra_data":{"x":1,"x":[1,{"y":1,"y":2}],"a/b~c":{"k":0,"k":1}},"list":[{"z":1},{"z":1,"z":2}]})";
  auto doc = json::parse(text);
  ASSERT_TRUE(doc) << doc.error();
  // The value holds what any reader of the text holds: the last of each repeat, nothing added.
  EXPECT_EQ(doc->value.dump(),
            R"({"a":2,"extra_data":{"a/b~c":{"k":1},"x":[1,{"y":2}]},"list":[{"z":1},{"z":2}]})");
  EXPECT_EQ(doc->value["extra_data"],
            nlohmann::json::parse(R"({"x":[1,{"y":2}],"a/b~c":{"k":1}})"));
  const std::map<std::string, std::vector<std::string>> expected = {
      {"", {"a"}},
      {"/extra_data", {"x"}},
      {"/extra_data/x/1", {"y"}},
      {"/extra_data/a~1b~0c", {"k"}},
      {"/list/1", {"z"}},
  };
  EXPECT_EQ(doc->duplicates, expected);

  // Nodes find their own repeats, and only the listed ones count.
  const json::Node root(*doc);
  const std::array<std::string_view, 2> a_and_z = {"a", "z"};
  EXPECT_EQ(root.duplicated_member(a_and_z), "a");
  EXPECT_EQ(root.member("list")->element(1).duplicated_member(a_and_z), "z");
  EXPECT_EQ(root.member("list")->element(0).duplicated_member(a_and_z), std::nullopt);
  const std::array<std::string_view, 1> k = {"k"};
  EXPECT_EQ(root.member("extra_data")->member("a/b~c")->duplicated_member(k), "k");
  // A bare value carries no knowledge of the text it came from.
  EXPECT_EQ(json::Node(doc->value).duplicated_member(a_and_z), std::nullopt);
}

TEST(JsonRead, NestingDepthCountsArraysAndObjectsButNotStrings) {
  struct Case {
    std::string text;
    std::size_t depth;
  };
  const Case cases[] = {
      {"", 0},
      {"42", 0},
      {"{}", 1},
      {R"({"a":[1,{"b":[]}]})", 4},
      {R"({"a":"[[[[{{{{"})", 1},
      {R"({"a":"\"[[[[\\"})", 1},
      {R"(["\\",[["x"]]])", 3},
      {"[][][]", 1},
      {"]]]][", 1},  // not JSON, but the scan stays sane
  };
  for (const auto& c : cases) EXPECT_EQ(json::nesting_depth(c.text, 128), c.depth) << c.text;
  // Stops as soon as the limit is passed.
  EXPECT_EQ(json::nesting_depth(std::string(100000, '[') + std::string(100000, ']'), 128), 129u);
}

TEST(JsonRead, DocumentsNestedDeeperThanTheLimitAreRefusedBeforeTheyAreBuilt) {
  auto nested = [](std::size_t depth) {
    return R"({"data":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
  };
  EXPECT_TRUE(json::parse(nested(json::MAX_DEPTH)));
  EXPECT_TRUE(json::parse_ordered(nested(json::MAX_DEPTH)));
  // 200,000 deep (a 400 KB reply) once took the process down; 10,000 deep
  // took gigabytes while repeated members were noted.
  for (std::size_t depth : {json::MAX_DEPTH + 1, std::size_t{10000}, std::size_t{200000}}) {
    auto doc = json::parse(nested(depth));
    ASSERT_FALSE(doc) << depth;
    EXPECT_EQ(doc.error(), "nested deeper than 128 levels");
    EXPECT_FALSE(json::parse_ordered(nested(depth)));
  }
}

TEST(JsonRead, ParseErrorsAreTexts) {
  for (const char* bad : {"", "{", R"({"a":})", "[1,]", "nul"}) {
    auto doc = json::parse(bad);
    EXPECT_FALSE(doc.has_value()) << bad;
  }
}

TEST(JsonRead, RecordFieldsAndBothRecordForms) {
  static constexpr std::array<std::string_view, 3> KEYS = {"name", "size", "note"};
  struct Case {
    const char* text;
    std::string error;  // empty: read
  };
  const Case cases[] = {
      {R"({"name":"n","size":1})", ""},
      {R"({"note":null,"size":null,"name":"n","other":1,"other":2})", ""},
      {R"(["n",5,"t"])", ""},
      {R"({"size":1})", "missing field `name`"},
      {R"({"name":"n","name":"m"})", "duplicate field `name`"},
      {R"({"name":7})", "invalid type: integer `7`, expected a string"},
      {R"({"name":"n","size":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"name":"n","size":1.5})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"name":"n","note":false})", "invalid type: boolean `false`, expected a string"},
      {R"(["n",5])", "invalid length 2, expected struct Rec with 3 elements"},
      {R"(["n",5,null,1])",
       "trailing characters: invalid length 4, expected struct Rec with 3 elements"},
      {R"("n")", "invalid type: string \"n\", expected struct Rec"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto doc = json::parse(c.text);
    ASSERT_TRUE(doc);
    auto read = [&]() -> std::expected<std::string, std::string> {
      const auto m = TRY(json::record_members(json::Node(*doc), KEYS, "Rec"));
      auto name = TRY(json::required_text(m[0], "name"));
      TRY(json::optional_u64(m[1]));
      TRY(json::optional_text(m[2]));
      return name;
    }();
    if (c.error.empty()) {
      EXPECT_TRUE(read.has_value()) << read.error();
    } else {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error(), c.error);
    }
  }
}
