// Strict JSON reading: repeated members are reported beside the value, and the
// record readers refuse them only where their rules say.
#include <gtest/gtest.h>

#include <functional>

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

namespace {

// `count` items made by `item`, joined by commas inside `open` and `close`.
std::string joined(std::string_view open, std::string_view close, std::size_t count,
                   const std::function<std::string(std::size_t)>& item) {
  std::string out(open);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out.push_back(',');
    out += item(i);
  }
  return out + std::string(close);
}

}  // namespace

// Large documents of every shape read to the same value the stock reader
// makes, in both forms, with every repeat found where it is: the shapes whose
// cost once grew with the square of their size, at sizes where that took minutes.
TEST(JsonRead, LargeDocumentsOfEveryShapeReadLikeTheStockReader) {
  const std::size_t n = 200000;
  const std::string deep =
      std::string(json::MAX_DEPTH - 1, '[') + std::string(json::MAX_DEPTH - 1, ']');
  struct Case {
    const char* shape;
    std::string text;
    std::map<std::string, std::vector<std::string>> duplicates;
  };
  const Case cases[] = {
      {"flat", joined("[", "]", n, [](auto) { return "0"; }), {}},
      {"wide", joined("[", "]", n, [](auto i) { return fmt::format(R"({{"a":{}}})", i); }), {}},
      {"nested", joined("[", "]", 2000, [&](auto) { return deep; }), {}},
      {"names", joined("{", "}", n, [](auto i) { return fmt::format(R"("n{}":{})", i, i); }), {}},
      // Every name twice, the second time in reverse: the repeats are listed in the order they
      // came.
      {"repeated",
       joined("{", "}", 2 * n,
              [](auto i) { return fmt::format(R"("n{}":{})", i < n ? i : 2 * n - 1 - i, i); }),
       {{"",
         [] {
           std::vector<std::string> names;
           for (std::size_t i = n; i-- > 0;) names.push_back(fmt::format("n{}", i));
           return names;
         }()}}},
      // Many objects with repeats, far into a wide array, one with a name that needs escaping.
      {"repeats in many objects",
       joined("[", "]", n,
              [](auto i) {
                return i % 1000 == 999 ? R"({"a/b":0,"a/b":{"x":1,"x":2}})" : R"({"a":0})";
              }),
       [] {
         std::map<std::string, std::vector<std::string>> d;
         for (std::size_t i = 999; i < n; i += 1000) {
           d[fmt::format("/{}", i)] = {"a/b"};
           d[fmt::format("/{}/a~1b", i)] = {"x"};
         }
         return d;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    const auto stock = nlohmann::json::parse(c.text);
    auto plain = json::parse(c.text);
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_EQ(plain->value, stock);
    EXPECT_EQ(plain->duplicates, c.duplicates);
    auto ordered = json::parse_ordered(c.text);
    ASSERT_TRUE(ordered) << ordered.error();
    EXPECT_EQ(ordered->duplicates, c.duplicates);
    EXPECT_EQ(nlohmann::json::parse(ordered->value.dump()), stock);
  }
}

TEST(JsonRead, OrderedObjectsKeepEachNameWhereItFirstCameWithItsLastValue) {
  // Past the size where members are found by their index, and below it.
  for (std::size_t n : {std::size_t{5}, std::size_t{100000}}) {
    SCOPED_TRACE(n);
    // Names in descending order, then every third again with a new value.
    std::string text =
        joined("{", "", n, [&](auto i) { return fmt::format(R"("k{}":{})", n - i, i); });
    for (std::size_t i = 0; i < n; i += 3) text += fmt::format(R"(,"k{}":"again")", n - i);
    text += "}";
    auto doc = json::parse_ordered(text);
    ASSERT_TRUE(doc) << doc.error();
    ASSERT_EQ(doc->value.size(), n);
    std::size_t i = 0;
    for (const auto& [name, value] : doc->value.items()) {
      ASSERT_EQ(name, fmt::format("k{}", n - i));
      if (i % 3 == 0) {
        ASSERT_EQ(value, "again") << name;
      } else {
        ASSERT_EQ(value, i) << name;
      }
      ++i;
    }
    // The stock ordered reader agrees on small objects.
    if (n < 100) {
      EXPECT_EQ(doc->value, nlohmann::ordered_json::parse(text));
    }
  }
}

TEST(JsonRead, NodesFindTheirPointerAndTheirMembersOneAtATime) {
  auto doc = json::parse(R"({"list":[0,{"a/b~c":[1,2,{"k":3}]}],"n":null})");
  ASSERT_TRUE(doc);
  const json::Node root(*doc);
  const auto inner = root.member("list")->element(1).member("a/b~c")->element(2);
  EXPECT_EQ(inner.pointer(), "/list/1/a~1b~0c/2");
  EXPECT_EQ(inner.member("k")->pointer(), "/list/1/a~1b~0c/2/k");
  EXPECT_EQ(root.pointer(), "");
  EXPECT_EQ(json::Node(doc->value["list"]).pointer(), "");  // a bare value knows no document

  std::vector<std::string> names;
  for (const auto& [name, node] : root.members()) names.push_back(name + "=" + node->dump());
  EXPECT_EQ(names, (std::vector<std::string>{R"(list=[0,{"a/b~c":[1,2,{"k":3}]}])", "n=null"}));
  std::vector<std::string> elements;
  for (const auto& node : root.member("list")->elements()) elements.push_back(node.pointer());
  EXPECT_EQ(elements, (std::vector<std::string>{"/list/0", "/list/1"}));
  // Anything else has neither.
  for (const auto& node : {*root.member("n"), root.member("list")->element(0)}) {
    EXPECT_EQ(node.members().begin(), node.members().end());
    EXPECT_EQ(node.elements().begin(), node.elements().end());
  }
  EXPECT_EQ(root.elements().begin(), root.elements().end());
}

TEST(JsonDismantle, EmptiesEveryShapeToNull) {
  const std::string deep = std::string(100, '[') + "1,{\"a\":[2,{}]},[]" + std::string(100, ']');
  for (const std::string& text : {deep, std::string(R"({"b":[[1,2],{"c":{"d":[3]}}],"a":"x"})"),
                                  std::string("[]"), std::string("7")}) {
    auto plain = json::parse(text);
    auto ordered = json::parse_ordered(text);
    ASSERT_TRUE(plain && ordered) << text;
    json::dismantle(plain->value);
    json::dismantle(ordered->value);
    // A scalar or empty container is left as it was; anything holding values ends up null.
    const bool kept = text == "[]" || text == "7";
    EXPECT_EQ(plain->value.is_null(), !kept) << text;
    EXPECT_EQ(ordered->value.is_null(), !kept) << text;
  }
  // A document taken over by another keeps its value and its repeats.
  auto from = json::parse(R"({"a":[1],"a":[2]})");
  auto to = json::parse("[[0]]");
  ASSERT_TRUE(from && to);
  *to = std::move(*from);
  EXPECT_EQ(to->value, nlohmann::json::parse(R"({"a":[2]})"));
  EXPECT_EQ(to->duplicates, (std::map<std::string, std::vector<std::string>>{{"", {"a"}}}));
}
