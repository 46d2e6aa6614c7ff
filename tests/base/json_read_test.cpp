// Strict JSON reading: whole documents, and records read from a checked text
// where it stands, with repeated members refused only where the records' rules say.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include <fmt/format.h>

#include "base/json/read.hpp"
#include "base/text/excerpt.hpp"
#include "base/try.hpp"

namespace json = kv_launcher_lib::base::json;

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
      {"]]]][", 1},                     // not JSON, but the scan stays sane
      {std::string("[0]\0[[[", 7), 1},  // the parser's reading ends at the NUL
      {std::string("[\"\0[[\"]", 7), 1},
  };
  for (const auto& c : cases) EXPECT_EQ(json::nesting_depth(c.text, 128), c.depth) << c.text;
  // Stops as soon as the limit is passed.
  EXPECT_EQ(json::nesting_depth(std::string(100000, '[') + std::string(100000, ']'), 128), 129u);
}

TEST(JsonRead, TextsNestedDeeperThanTheLimitAreRefusedBeforeTheyAreRead) {
  for (const std::string inner : {"", "1", R"({"a":[]})"}) {
    SCOPED_TRACE(inner);
    // `inner` at the bottom adds its own levels to `depth`.
    const std::size_t own = inner.empty() || inner == "1" ? 0 : 2;
    auto nested = [&](std::size_t depth) {
      return R"({"data":)" + std::string(depth - 1 - own, '[') + inner +
             std::string(depth - 1 - own, ']') + "}";
    };
    EXPECT_TRUE(json::parse(nested(json::MAX_DEPTH)));
    EXPECT_TRUE(json::check(nested(json::MAX_DEPTH)));
    // 200,000 deep (a 400 KB reply) once took the process down.
    for (std::size_t depth : {json::MAX_DEPTH + 1, std::size_t{10000}, std::size_t{200000}}) {
      const std::string text = nested(depth);
      auto doc = json::parse(text);
      ASSERT_FALSE(doc) << depth;
      EXPECT_EQ(doc.error(), "nested deeper than 128 levels");
      auto checked = json::check(text);
      ASSERT_FALSE(checked) << depth;
      EXPECT_EQ(checked.error(), "nested deeper than 128 levels");
    }
  }
}

TEST(JsonRead, CheckingAndParsingRefuseTheSameTextsWithTheSameWords) {
  for (const char* bad :
       {"", "{", R"({"a":})", "[1,]", "nul", "[1] 2", "\"\\x\"", "\"\\ud800\"", "\"\xff\""}) {
    auto doc = json::parse(bad);
    auto checked = json::check(bad);
    ASSERT_FALSE(doc.has_value()) << bad;
    ASSERT_FALSE(checked.has_value()) << bad;
    EXPECT_EQ(checked.error(), doc.error());
  }
}

// The stock parser takes a NUL outside strings for the end of its input.
TEST(JsonRead, ANulOutsideStringsIsNoJson) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    std::string error;  // as the parser reports a stray byte there
  };
  const Case cases[] = {
      {R"({"amount":1,"data":[]})"s + '\0' + "trailing garbage }}}",
       R"(parse error at line 1, column 23: syntax error while parsing value - invalid literal; last read: '"data":[]}<U+0000>'; expected end of input)"},
      // What follows the NUL is not read, so its depth does not count either.
      {"0\0"s + std::string(json::MAX_DEPTH + 1, '['),
       "parse error at line 1, column 2: syntax error while parsing value - invalid literal; "
       "last read: '0<U+0000>'; expected end of input"},
      {"[1,\0 2]"s,
       "parse error at line 1, column 4: syntax error while parsing value - invalid literal; "
       "last read: '1,<U+0000>'"},
      {R"(["<U+0001>\\"])"s + '\0',
       R"(parse error at line 1, column 15: syntax error while parsing value - invalid literal; last read: '"<U+0001>\\"]<U+0000>'; expected end of input)"},
      {" \n\0"s,
       "parse error at line 2, column 1: syntax error while parsing value - invalid literal; "
       "last read: ' <U+000A><U+0000>'"},
      // Where the bytes before the NUL already fail, that failure is the one told.
      {"[1,]\0"s,
       "parse error at line 1, column 4: syntax error while parsing value - unexpected ']'; "
       "expected '[', '{', or a literal"},
      {"tru\0e"s,
       "parse error at line 1, column 4: syntax error while parsing value - invalid literal; "
       "last read: 'tru<U+0000>'"},
      // A real U+0001 before the NUL fails first and keeps its own name.
      {"\x01\0"s,
       "parse error at line 1, column 1: syntax error while parsing value - invalid literal; "
       "last read: '<U+0001>'"},
      {"[\"\x01\"]\0"s,
       "parse error at line 1, column 3: syntax error while parsing value - invalid string: "
       "control character U+0001 (SOH) must be escaped to \\u0001; last read: '\"<U+0001>'"},
      // Inside a string a NUL is a control character, refused as ever.
      {"[\"a\0\"]"s,
       "parse error at line 1, column 4: syntax error while parsing value - invalid string: "
       "control character U+0000 (NUL) must be escaped to \\u0000; last read: '\"a<U+0000>'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto doc = json::parse(c.text);
    auto checked = json::check(c.text);
    ASSERT_FALSE(doc);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(), "[json.exception.parse_error.101] " + c.error);
    EXPECT_EQ(doc.error(), checked.error());
  }
  // An escaped NUL is a string's character like any other.
  auto escaped = json::check(R"(["\u0000"])");
  ASSERT_TRUE(escaped);
  EXPECT_EQ(escaped->element(0).text(), "\0"s);
}

// What the stock parser says of a text, or "" when it takes it.
std::string stock_error(const std::string& text) {
  try {
    const auto parsed = nlohmann::json::parse(text);
    (void)parsed;
  } catch (const nlohmann::json::exception& e) {
    return e.what();
  }
  return "";
}

// A number no double holds is refused where it stands, in one pass over its
// text, with the words the stock parser has for it and for whatever fails before it.
TEST(JsonRead, NumbersTooLargeForADoubleAreRefusedAsTheParserRefusesThem) {
  const char* cases[] = {
      "1e309",
      "[1e400]",
      "[-1E+400]",
      "{\"a\":0.00001e314}",
      "[1 1e400]",
      "[\n 1,\n 2 1e400]",
      "[1,]1e400",
      "{\"a\" 1e400}",
      "[\"x\"1e400]",
      "[1e308, 0e999, 0.0e9999, 1e-99999]",
      "[1e99999999999999999999999]",
      "[9e308]",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    const std::string expected = stock_error(text);
    auto checked = json::check(text);
    auto doc = json::parse(text);
    EXPECT_EQ(checked ? "" : checked.error(), expected);
    EXPECT_EQ(doc ? "" : doc.error(), expected);
  }
  // A long number is named by an excerpt; the words around it are the parser's.
  for (const std::string& number :
       {std::string(8 * 1024 * 1024, '1'), "-" + std::string(400000, '9'),
        "1" + std::string(400000, '0') + "e-1"}) {
    for (const auto& [before, after] : {std::pair<std::string, std::string>{"[[1,", "]]"},
                                        {"[1,\n  2 ", "]"},
                                        {"{\"a\":[1,]", "}"}}) {
      const std::string text = before + number + after;
      SCOPED_TRACE(before + "..." + after);
      std::string expected = stock_error(text);
      if (const auto at = expected.find(number); at != std::string::npos)
        expected.replace(at, number.size(), kv_launcher_lib::base::text::excerpt(number));
      auto checked = json::check(text);
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error(), expected);
      EXPECT_LT(checked.error().size(), 1000u);
    }
  }
  // Numbers that a double holds, however long their text, are read.
  for (const std::string& number :
       {"1." + std::string(1000000, '1'), "1" + std::string(1000000, '0') + "e-1000000",
        "0." + std::string(1000000, '0') + "1e1000300"}) {
    auto checked = json::check("[" + number + "]");
    ASSERT_TRUE(checked);
    EXPECT_EQ(checked->element(0).kind(), json::Node::Kind::Float);
  }
}

// The parser quotes what it read last: a long text there is cut to an excerpt.
TEST(JsonRead, ErrorsQuoteAnExcerptOfALongToken) {
  const std::string body(1000000, 'x');
  const std::string text = "[\"" + body + "\x01\"]";
  auto checked = json::check(text);
  ASSERT_FALSE(checked);
  EXPECT_LT(checked.error().size(), 1000u);
  EXPECT_TRUE(checked.error().starts_with(
      "[json.exception.parse_error.101] parse error at line 1, column 1000003: syntax error while "
      "parsing value - invalid string: control character U+0001 (SOH) must be escaped to "
      "\\u0001; last read: '\"xxx"))
      << checked.error();
  EXPECT_TRUE(checked.error().ends_with(" more bytes)'")) << checked.error();
  // A string of the wrong type is named by an excerpt too.
  auto number = json::read_unsigned(*json::check("\"" + body + "\""), "n", 1, "u8");
  ASSERT_FALSE(number);
  EXPECT_LT(number.error().size(), 1000u);
}

// Every kind of value, read where it stands, reads as the stock reader reads it.
TEST(JsonNode, ValuesReadLikeTheStockReader) {
  using Kind = json::Node::Kind;
  const std::pair<const char*, Kind> cases[] = {
      {"null", Kind::Null},
      {"true", Kind::Boolean},
      {"false", Kind::Boolean},
      {"0", Kind::Unsigned},
      {"-0", Kind::Integer},
      {"18446744073709551615", Kind::Unsigned},
      {"18446744073709551616", Kind::Float},
      {"-9223372036854775808", Kind::Integer},
      {"-9223372036854775809", Kind::Float},
      {"1.5", Kind::Float},
      {"-2E-3", Kind::Float},
      {"1e2", Kind::Float},
      {R"("plain")", Kind::String},
      {R"("a\u00e9\ud83d\ude00\n\t\"\\\/\b\f\r")", Kind::String},
      {R"([1, "x"])", Kind::Array},
      {R"({"a" : 1})", Kind::Object},
  };
  for (const auto& [text, kind] : cases) {
    SCOPED_TRACE(text);
    const auto stock = nlohmann::json::parse(text);
    // Space and a byte order mark around the value are not part of it.
    const std::string spaced = std::string("\xEF\xBB\xBF \n") + text + "\t ";
    auto node = json::check(spaced);
    ASSERT_TRUE(node) << node.error();
    EXPECT_EQ(node->kind(), kind);
    EXPECT_EQ(node->raw(), text);
    EXPECT_EQ(json::invalid_type(*node, "x"), json::invalid_type(stock, "x"));
    switch (kind) {
      case Kind::Boolean: EXPECT_EQ(node->boolean(), stock.get<bool>()); break;
      case Kind::Unsigned: EXPECT_EQ(node->unsigned_value(), stock.get<std::uint64_t>()); break;
      case Kind::Integer: EXPECT_EQ(node->integer_value(), stock.get<std::int64_t>()); break;
      case Kind::Float: EXPECT_EQ(node->float_value(), stock.get<double>()); break;
      case Kind::String: EXPECT_EQ(node->text(), stock.get<std::string>()); break;
      case Kind::Array: EXPECT_EQ(node->size(), stock.size()); break;
      default: break;
    }
  }
}

TEST(JsonNode, MembersTakeTheLastOfARepeatAndRecordsFindTheirRepeats) {
  const std::string text =
      R"({"b":1,"a":2,"b":{"z":[1,{"y":1,"y":2}]},"a\/b~c":{"k":0,"k":1},"list":[{"z":1},{"z":1,"z":2}],"\u0061":3})";
  auto root = json::check(text);
  ASSERT_TRUE(root) << root.error();
  // The last of each repeated name, its escapes undone.
  EXPECT_EQ(root->member("a")->raw(), "3");
  EXPECT_EQ(root->member("b")->raw(), R"({"z":[1,{"y":1,"y":2}]})");
  EXPECT_EQ(root->member("a/b~c")->member("k")->raw(), "1");
  EXPECT_EQ(root->member("missing"), std::nullopt);
  EXPECT_EQ(root->member("list")->member("z"), std::nullopt);  // an array has no members
  const std::array<std::string_view, 3> named = {"list", "a", "nope"};
  const auto slots = root->members_named(named);
  EXPECT_EQ(slots[0], root->member("list"));
  EXPECT_EQ(slots[1]->raw(), "3");
  EXPECT_EQ(slots[2], std::nullopt);
  // Each name once, ordered by name, with its last value.
  std::vector<std::string> members;
  for (const auto& [name, node] : root->members())
    members.push_back(name + "=" + std::string(node.raw()));
  EXPECT_EQ(members, (std::vector<std::string>{"a=3", R"(a/b~c={"k":0,"k":1})",
                                               R"(b={"z":[1,{"y":1,"y":2}]})",
                                               R"(list=[{"z":1},{"z":1,"z":2}])"}));

  // Only the listed names count, in the order their repeats came.
  const std::array<std::string_view, 2> a_and_b = {"a", "b"};
  EXPECT_EQ(root->duplicated_member(a_and_b), "b");
  const std::array<std::string_view, 1> z = {"z"};
  EXPECT_EQ(root->member("list")->element(1).duplicated_member(z), "z");
  EXPECT_EQ(root->member("list")->element(0).duplicated_member(z), std::nullopt);
  const std::array<std::string_view, 1> list = {"list"};
  EXPECT_EQ(root->duplicated_member(list), std::nullopt);
  // Where repeats are allowed, none is reported, and reading is the same.
  EXPECT_EQ(root->allowing_repeats().duplicated_member(a_and_b), std::nullopt);
  EXPECT_EQ(root->allowing_repeats().member("a")->raw(), "3");
}

TEST(JsonNode, LargeObjectsOrderTheirNamesAndKeepTheLastOfARepeat) {
  // Past the sizes whose ends are remembered, with names out of order, alike
  // in their first bytes, one the start of another, and some given twice.
  std::map<std::string, std::string> expected;
  std::string text = R"({"outer":[{"inner":{)";
  for (int i = 0; i < 6000; ++i) {
    // Short names differ in their first bytes, long ones only further on.
    const std::string name = fmt::format("{}{}", i % 3 == 0 ? "l" : "language_", (i * 7919) % 5000);
    const std::string value = fmt::format(R"({{"title":"{}","body":[{}]}})", i, i);
    if (i > 0) text += ',';
    text += fmt::format(R"("{}":{})", name, value);
    expected[name] = value;
  }
  text += R"(,"language_1":{},"language_":[]}},2],"after":3})";
  expected["language_1"] = "{}";
  expected["language_"] = "[]";
  auto root = json::check(text);
  ASSERT_TRUE(root) << root.error();
  // Read twice: the second time the containers' ends are known.
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(root->member("after")->raw(), "3");
    const auto outer = *root->member("outer");
    EXPECT_EQ(outer.size(), 2U);
    EXPECT_EQ(outer.element(1).raw(), "2");
    std::map<std::string, std::string> read;
    std::vector<std::string> order;
    for (const auto& [name, value] : outer.element(0).member("inner")->members()) {
      order.push_back(name);
      read[name] = std::string(value.raw());
    }
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    EXPECT_EQ(order.size(), expected.size());
    EXPECT_EQ(read, expected);
  }
  // Another text read between two reads of this one changes neither.
  auto other = json::check(R"({"a":{"b":[1]}})");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->member("a")->raw(), R"({"b":[1]})");
  EXPECT_EQ(root->member("after")->raw(), "3");
}

namespace {

// A cursor's walk read back as text: containers stepped into, and every
// other member or element passed over whole, strings as they stand.
std::string walked(json::Cursor& at, bool step_in = true) {
  const json::Node value = at.value();
  if (value.is_object() || value.is_array()) {
    if (!step_in) {
      const std::string whole(value.raw());
      at.skip();
      return whole;
    }
    const bool object = value.is_object();
    std::string out(1, object ? '{' : '[');
    at.enter();
    for (bool inner_step_in = false;; inner_step_in = !inner_step_in) {
      if (object) {
        const auto name = at.next_member();
        if (!name) break;
        if (out.size() > 1) out += ',';
        out += '"' + std::string(*name) + "\":";
      } else {
        if (!at.next_element()) break;
        if (out.size() > 1) out += ',';
      }
      out += walked(at, inner_step_in);
    }
    return out + (object ? '}' : ']');
  }
  if (value.is_string()) return std::string(at.string());
  const std::string scalar(value.raw());
  at.skip();
  return scalar;
}

// `text` without its white space between values.
std::string minified(std::string_view text) {
  std::string out;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!in_string && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) continue;
    out += c;
    if (in_string && c == '\\') {
      out += text[++i];
    } else if (c == '"') {
      in_string = !in_string;
    }
  }
  return out;
}

// `compact` with white space wherever JSON allows it.
std::string spaced(const std::string& compact) {
  std::string out;
  bool in_string = false;
  for (std::size_t i = 0; i < compact.size(); ++i) {
    const char c = compact[i];
    out += c;
    if (in_string) {
      if (c == '\\') out += compact[++i];
      if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
      continue;
    }
    if (c == '{' || c == '[' || c == ':' || c == ',') out += " \n\t";
    if (i + 1 < compact.size() && (compact[i + 1] == '}' || compact[i + 1] == ']' ||
                                   compact[i + 1] == ':' || compact[i + 1] == ','))
      out += "\r ";
  }
  return out;
}

}  // namespace

TEST(JsonNode, ACursorWalksEveryValueOnceInTextOrder) {
  std::string large = R"({"big":[)";
  for (int i = 0; i < 20000; ++i)
    large += fmt::format(R"({}{{"n":{},"s":"{}"}})", i ? "," : "", i, i);
  large += R"(],"after":{"x":"y"},"last":[1,[],{}]})";
  const std::string cases[] = {
      "{}",
      "[]",
      "[1,-2.5e3,true,false,null]",
      R"({"a":{"b":[{},[],"c",{"d":[[1],[2,{"e":null}]]}]},"f":"g"})",
      R"(["\"{[\\","\u0041\/",{"\u006b\"":"]}"}])",
      R"({"a":1,"a":{"x":[2]}})",
      large,
  };
  for (const auto& compact : cases) {
    SCOPED_TRACE(compact.substr(0, 80));
    for (const auto& text : {compact, spaced(compact)}) {
      auto root = json::check(text);
      ASSERT_TRUE(root) << root.error();
      for (const bool step_in_first : {true, false}) {
        json::Cursor at(*root);
        // Where the root is a container, the walk steps in and then passes
        // over every other value whole, or the other way round.
        EXPECT_EQ(minified(walked(at, step_in_first || !(root->is_array() || root->is_object()))),
                  compact);
      }
    }
  }
}

TEST(JsonNode, NodesFindWhereTheyEndAndTheirElements) {
  const std::string text = " {\"list\":[0,\n {\"a/b~c\":[1,2,{\"k\":\"\xC3\xA9\"}]}],\"n\":null}";
  auto root = json::check(text);
  ASSERT_TRUE(root);
  const auto inner = root->member("list")->element(1).member("a/b~c")->element(2);
  EXPECT_EQ(inner.raw(), "{\"k\":\"\xC3\xA9\"}");
  // Lines and columns from 1; a character of two bytes is one column.
  EXPECT_EQ(json::position_suffix(inner), " at line 2 column 24");
  EXPECT_EQ(json::position_suffix(*inner.member("k")), " at line 2 column 23");

  std::vector<std::string> elements;
  for (const auto& node : root->member("list")->elements())
    elements.push_back(json::position_suffix(node));
  EXPECT_EQ(elements, (std::vector<std::string>{" at line 1 column 11", " at line 2 column 26"}));
  EXPECT_EQ(root->member("list")->size(), 2u);
  // Anything else has neither.
  for (const auto& node : {*root->member("n"), root->member("list")->element(0), *root}) {
    EXPECT_TRUE(node.is_object() || node.members().empty());
    EXPECT_EQ(node.elements().begin(), node.elements().end());
    EXPECT_EQ(node.size(), 0u);
  }
  auto empty = json::check("[ ]");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->elements().begin(), empty->elements().end());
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
      {R"({"name":"n","size":-0})", ""},
      {R"({"name":"n","size":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e+19`, expected u64"},
      {R"({"name":"n","size":1.5})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"name":"n","note":false})", "invalid type: boolean `false`, expected a string"},
      {R"(["n",5])", "invalid length 2, expected struct Rec with 3 elements"},
      {R"(["n",5,null,1])",
       "trailing characters: invalid length 4, expected struct Rec with 3 elements"},
      {R"("n")", "invalid type: string \"n\", expected struct Rec"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto doc = json::check(c.text);
    ASSERT_TRUE(doc);
    auto read = [&]() -> std::expected<std::string, std::string> {
      const auto m = TRY(json::record_members(*doc, KEYS, "Rec"));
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

// Reading large texts of every shape costs one pass or so per level read:
// at these sizes a reader that searched or rebuilt would take minutes.
TEST(JsonNode, LargeTextsOfEveryShapeReadInProportionToTheirSize) {
  const std::size_t n = 200000;
  const std::string deep =
      std::string(json::MAX_DEPTH - 1, '[') + std::string(json::MAX_DEPTH - 1, ']');
  const std::array<std::string_view, 2> listed = {"n1", "a"};
  struct Case {
    const char* shape;
    std::string text;
    std::optional<std::string> repeated;  // of `listed`, in the first object
  };
  const Case cases[] = {
      {"flat", joined("[", "]", n, [](auto) { return "0"; }), std::nullopt},
      {"wide", joined("[", "]", n, [](auto i) { return fmt::format(R"({{"a":{}}})", i); }),
       std::nullopt},
      {"nested", joined("[", "]", 2000, [&](auto) { return deep; }), std::nullopt},
      {"names", joined("{", "}", n, [](auto i) { return fmt::format(R"("n{}":{})", i, i); }),
       std::nullopt},
      {"repeated",
       joined("{", "}", 2 * n,
              [](auto i) { return fmt::format(R"("n{}":{})", i < n ? i : 2 * n - 1 - i, i); }),
       "n1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    const auto stock = nlohmann::json::parse(c.text);
    auto root = json::check(c.text);
    ASSERT_TRUE(root) << root.error();
    if (root->is_array()) {
      std::size_t count = 0;
      std::string last;
      for (const auto& element : root->elements()) {
        if (element.is_object()) (void)element.members_named(listed);
        ++count;
        last = element.raw();
      }
      EXPECT_EQ(count, stock.size());
      EXPECT_EQ(last, stock.back().dump());
    } else {
      EXPECT_EQ(root->duplicated_member(listed), c.repeated);
      EXPECT_EQ(root->members().size(), stock.size());
      EXPECT_EQ(root->member("n1")->unsigned_value(), stock["n1"].get<std::uint64_t>());
    }
  }
}

TEST(JsonDismantle, EmptiesEveryShapeToNull) {
  const std::string deep = std::string(100, '[') + "1,{\"a\":[2,{}]},[]" + std::string(100, ']');
  for (const std::string& text : {deep, std::string(R"({"b":[[1,2],{"c":{"d":[3]}}],"a":"x"})"),
                                  std::string("[]"), std::string("7")}) {
    auto plain = json::parse(text);
    ASSERT_TRUE(plain) << text;
    auto ordered = nlohmann::ordered_json::parse(text);
    json::dismantle(plain->value);
    json::dismantle(ordered);
    // A scalar or empty container is left as it was; anything holding values ends up null.
    const bool kept = text == "[]" || text == "7";
    EXPECT_EQ(plain->value.is_null(), !kept) << text;
    EXPECT_EQ(ordered.is_null(), !kept) << text;
  }
  // A document taken over by another keeps its value.
  auto from = json::parse(R"({"a":[1],"a":[2]})");
  auto to = json::parse("[[0]]");
  ASSERT_TRUE(from && to);
  *to = std::move(*from);
  EXPECT_EQ(to->value, nlohmann::json::parse(R"({"a":[2]})"));
}
