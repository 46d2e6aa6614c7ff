// The quick scan that settles well-formed texts before the stock parser: it
// may leave a text to the parser, but never passes one the parser refuses.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "base/json/node.hpp"
#include "base/json/read.hpp"
#include "base/json/scan.hpp"

namespace json = kv_launcher_lib::base::json;

TEST(JsonScan, PassesWhatTheParserAcceptsAndNothingItRefuses) {
  const std::string well_formed[] = {
      "0",
      "-0",
      "  [ ]  ",
      "{}",
      "\xEF\xBB\xBF[1]",
      R"("")",
      "true",
      "null",
      "false",
      R"({"a":[1,-2,3.5e-7,1E+2,{"b":{}}],"c":"\u00e9\ud83d\ude00\/\b\f\n\r\t\"\\"})",
      "[18446744073709551615,-9223372036854775808,18446744073709551616,1.7e308]",
      "[\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"]",
      "[\"\\u0000\"]",
      "\t\r\n[\n1 ,\t2 ]\r\n",
      R"({"a":1,"a":2})",
  };
  for (const auto& text : well_formed) {
    EXPECT_TRUE(nlohmann::json::accept(text)) << text;
    EXPECT_TRUE(json::surely_well_formed(text)) << text;
    EXPECT_EQ(json::syntax_error(text), std::nullopt) << text;
  }
  const std::string refused[] = {
      "",
      " ",
      "[",
      "]",
      "[1,]",
      "[,1]",
      "{\"a\"}",
      "{\"a\":}",
      "{\"a\":1,}",
      "{1:2}",
      "[1 2]",
      "01",
      "-",
      "1.",
      ".5",
      "1e",
      "1e+",
      "+1",
      "0x10",
      "1e400",
      "-1e400",
      "[1]]",
      "[1][2]",
      "tru",
      "nul",
      "True",
      "\"abc",
      "\"a\x01\"",
      "\"\\x\"",
      "\"\\u12\"",
      "\"\\u12G4\"",
      "\"\\ud800\"",
      "\"\\udc00\"",
      "\"\\ud800\\u0041\"",
      "\"\xC0\xAF\"",
      "\"\xED\xA0\x80\"",
      "\"\xF4\x90\x80\x80\"",
      "\"\xE2\x82\"",
      "[1]\xEF\xBB\xBF",
      "{\"a\":1 \"b\":2}",
      "[" + std::string(400, '9') + "]",
  };
  for (const auto& text : refused) {
    EXPECT_FALSE(nlohmann::json::accept(text)) << text;
    EXPECT_FALSE(json::surely_well_formed(text)) << text;
    EXPECT_NE(json::syntax_error(text), std::nullopt) << text;
  }
  // Left to the parser, which accepts it: a number too small for a double reads as 0.
  EXPECT_FALSE(json::surely_well_formed("1e-400"));
  EXPECT_EQ(json::syntax_error("1e-400"), std::nullopt);
}

TEST(JsonScan, StringsEndAtTheirClosingQuoteWhereverTheirEscapesFall) {
  // Escaped quotes and runs of backslashes before, across and after the
  // first 32 bytes of a string, which are passed byte by byte.
  for (std::size_t lead = 0; lead < 40; ++lead) {
    for (const std::string tail : {R"(\")", R"(\\)", R"(\\\")", R"(\\\\)", R"(x\"\\)"}) {
      const std::string value = "\"" + std::string(lead, 'a') + tail + "\"";
      const std::string text = "[" + value + "," + value + ",1]";
      auto checked = json::check(text);
      ASSERT_TRUE(checked) << text;
      ASSERT_EQ(checked->size(), 3u) << text;
      EXPECT_EQ(checked->element(0).raw(), value) << text;
      EXPECT_EQ(checked->element(1).raw(), value) << text;
      EXPECT_EQ(checked->element(2).raw(), "1") << text;
    }
  }
}
