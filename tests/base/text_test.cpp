// The shared text helpers: strict UTF-8, ASCII case, hex, Base64, system error
// texts and the log's debug forms.
#include <cerrno>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/text/ascii.hpp"
#include "base/text/base64.hpp"
#include "base/text/charset.hpp"
#include "base/text/debug.hpp"
#include "base/text/hex.hpp"
#include "base/text/os_error.hpp"
#include "base/text/utf8.hpp"

namespace text = kv_launcher_lib::base::text;

namespace {

struct Utf8Case {
  const char* name;
  std::string bytes;
  bool valid;
  std::string lossy;
};

const std::string FFFD = "\xEF\xBF\xBD";

const Utf8Case UTF8_CASES[] = {
    {"empty", "", true, ""},
    {"ascii", "plain", true, "plain"},
    {"two bytes", "Caf\xC3\xA9", true, "Caf\xC3\xA9"},
    {"three bytes", "\xE2\x82\xAC", true, "\xE2\x82\xAC"},
    {"last code point", "\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},
    {"last before surrogates", "\xED\x9F\xBF", true, "\xED\x9F\xBF"},
    {"overlong slash, two bytes", "\xC0\xAF", false, FFFD + FFFD},
    {"overlong NUL", "\xC1\x80", false, FFFD + FFFD},
    {"overlong, three bytes", "\xE0\x80\xAF", false, FFFD + FFFD + FFFD},
    {"overlong, four bytes", "\xF0\x80\x80\xAF", false, FFFD + FFFD + FFFD + FFFD},
    {"high surrogate", "\xED\xA0\x80", false, FFFD + FFFD + FFFD},
    {"low surrogate", "\xED\xBF\xBF", false, FFFD + FFFD + FFFD},
    {"above U+10FFFF", "\xF4\x90\x80\x80", false, FFFD + FFFD + FFFD + FFFD},
    {"lead byte F5", "\xF5\x80\x80\x80", false, FFFD + FFFD + FFFD + FFFD},
    {"lead byte FF",
     "a\xFF"
     "b",
     false, "a" + FFFD + "b"},
    {"lone continuation", "\x80", false, FFFD},
    {"truncated sequence", "\xE2\x82", false, FFFD},
    {"truncated then ascii",
     "\xF0\x9F\x98"
     "x",
     false, FFFD + "x"},
};

}  // namespace

TEST(Utf8, StrictValidationAndLossyForm) {
  for (const auto& c : UTF8_CASES) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text::is_valid_utf8(c.bytes), c.valid);
    EXPECT_EQ(text::lossy_utf8(c.bytes), c.lossy);
  }
}

TEST(Utf8, AppendEncodesAndReplacesWhatIsNoCharacter) {
  std::string out;
  for (char32_t cp :
       {U'A', U'\u00E9', U'\u20AC', U'\U0001F600', char32_t{0xD800}, char32_t{0x110000}}) {
    text::append_utf8(out, cp);
  }
  EXPECT_EQ(out, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" + FFFD + FFFD);
}

TEST(Utf8, WhiteSpaceHelpersTakeMalformedAndCutOffSequencesAsText) {
  struct Case {
    const char* name;
    std::string in;
    std::string trimmed;
    std::vector<std::string> pieces;
  };
  // "\xE2\x80" and "\xE3\x80" are U+2000 and U+3000 (both white space) cut
  // short: once read as white space past the end of the text, which threw.
  const Case cases[] = {
      {"white space both ends", "\xE3\x80\x80 a b\xC2\xA0", "a b", {"a", "b"}},
      {"cut-off space alone", "\xE2\x80", "\xE2\x80", {"\xE2\x80"}},
      {"cut-off space at the end", " a \xE3\x80", "a \xE3\x80", {"a", "\xE3\x80"}},
      {"lone lead byte", "\xF0", "\xF0", {"\xF0"}},
      {"invalid byte between spaces", " \xFF ", "\xFF", {"\xFF"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text::trim_unicode_whitespace(c.in), c.trimmed);
    std::vector<std::string> pieces;
    for (auto p : text::split_unicode_whitespace(c.in)) pieces.emplace_back(p);
    EXPECT_EQ(pieces, c.pieces);
  }
  EXPECT_EQ(text::first_chars("a\xE2\x82", 2), "a\xE2\x82");
  EXPECT_EQ(text::first_chars("a\xE2\x82z", 2), "a\xE2\x82");
}

TEST(Charset, NamedEncodingsBecomeUtf8WithReplacements) {
  struct Case {
    const char* charset;
    std::string bytes;
    std::optional<std::string> utf8;
  };
  const Case cases[] = {
      {"ISO-8859-1",
       "Gr\xF6\xDF"
       "e",
       "Gr\xC3\xB6\xC3\x9F"
       "e"},
      {"windows-1252", "\x80 5", "\xE2\x82\xAC 5"},
      {"utf-16le", std::string("h\0\xE9\0", 4), "h\xC3\xA9"},
      {"Shift_JIS", "\x93\xFA\x96\x7B", "\xE6\x97\xA5\xE6\x9C\xAC"},
      {"UTF-8", "a\xFF", "a" + FFFD},
      // A byte the encoding has no character for, and a sequence cut off at the end.
      {"us-ascii", "a\xE9z", "a" + FFFD + "z"},
      {"Shift_JIS", "a\x93", "a" + FFFD},
      // A lone surrogate skips one whole code unit, so the rest stays in step.
      {"UTF-16LE",
       std::string("\x00\xD8"
                   "a\0",
                   4),
       FFFD + "a"},
      {"x-no-such-charset", "a", std::nullopt},
      {"utf-8//IGNORE", "a", std::nullopt},
      {"", "a", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.charset);
    EXPECT_EQ(text::decode_to_utf8(c.bytes, c.charset), c.utf8);
  }
}

TEST(AsciiCase, OnlyAsciiLettersFold) {
  EXPECT_EQ(text::to_lower_ascii("TransGame/CookedPC \xC3\x89"), "transgame/cookedpc \xC3\x89");
  EXPECT_TRUE(text::equals_ignoring_ascii_case("BiNaRiEs", "binaries"));
  EXPECT_FALSE(text::equals_ignoring_ascii_case("binaries", "binarie"));
  EXPECT_FALSE(text::equals_ignoring_ascii_case("\xC3\x89", "\xC3\xA9"));  // É and é stay apart
  EXPECT_TRUE(text::starts_with_ignoring_ascii_case("HTTPS://x", "https://"));
  EXPECT_FALSE(text::starts_with_ignoring_ascii_case("http", "https://"));
}

TEST(Hex, RoundTripAndRefusals) {
  const std::vector<std::uint8_t> bytes = {0x00, 0x7F, 0xAB, 0xFF};
  EXPECT_EQ(text::to_hex(bytes), "007fabff");
  EXPECT_EQ(text::to_hex_upper(bytes), "007FABFF");
  EXPECT_EQ(text::from_hex("007FabFF"), bytes);
  EXPECT_EQ(text::from_hex(""), std::vector<std::uint8_t>{});
  for (const char* bad : {"0", "abc", "zz", "0x00", " 00", "00 "}) {
    EXPECT_FALSE(text::from_hex(bad).has_value()) << bad;
  }
}

TEST(Base64, BothAlphabetsAreStrict) {
  const std::string data("\xFB\xFF\x00?>", 5);
  const auto raw = text::bytes_of(data);
  EXPECT_EQ(text::base64_encode(raw), "+/8APz4=");
  EXPECT_EQ(text::base64url_encode(raw), "-_8APz4");
  EXPECT_EQ(text::base64_decode("+/8APz4="), std::vector<std::uint8_t>(raw.begin(), raw.end()));
  EXPECT_EQ(text::base64url_decode("-_8APz4"), std::vector<std::uint8_t>(raw.begin(), raw.end()));
  for (const char* bad : {"+/8APz4", "+/8APz4=x", "-_8APz4=", " +/8APz4=", "****"}) {
    EXPECT_FALSE(text::base64_decode(bad).has_value()) << bad;
  }
  for (const char* bad : {"+/8APz4", "-_8APz4=", "-_8A Pz4"}) {
    EXPECT_FALSE(text::base64url_decode(bad).has_value()) << bad;
  }
}

TEST(OsErrorText, SystemCodesCarryTheirNumber) {
  EXPECT_EQ(text::os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(text::os_error_text(std::error_code(EACCES, std::system_category())),
            "Permission denied (os error 13)");
  const auto other = std::make_error_code(std::future_errc::no_state);
  EXPECT_EQ(text::os_error_text(other), other.message());
}

TEST(DebugForms, QuotedWithEscapes) {
  EXPECT_EQ(text::debug_quoted("a\"b\\c\n\t\x1b"), "\"a\\\"b\\\\c\\n\\t\\u{1b}\"");
  EXPECT_EQ(text::debug_option(std::optional<std::string>("x")), "Some(\"x\")");
  EXPECT_EQ(text::debug_option(std::optional<std::string>()), "None");
  EXPECT_EQ(text::debug_option(std::optional<bool>(false)), "Some(false)");
  EXPECT_EQ(text::debug_option(std::optional<bool>()), "None");
}
