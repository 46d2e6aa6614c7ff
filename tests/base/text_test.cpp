// The shared text helpers: strict UTF-8, ASCII case, hex, percent-encoding, Base64,
// RFC 3339, system error texts, the log's debug forms and excerpts of outside text.
#include <cerrno>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/text/ascii.hpp"
#include "base/text/base64.hpp"
#include "base/text/case_fold.hpp"
#include "base/text/charset.hpp"
#include "base/text/debug.hpp"
#include "base/text/excerpt.hpp"
#include "base/text/hex.hpp"
#include "base/text/os_error.hpp"
#include "base/text/percent.hpp"
#include "base/text/rfc3339.hpp"
#include "base/text/utf8.hpp"

namespace text = kv_launcher_lib::base::text;

namespace {

// One input with both expected answers: whether it is valid, and its form after replacement, which
// equals the input when it is valid.
struct Utf8Case {
  const char* name;
  std::string bytes;
  bool valid;
  std::string lossy;
};

// Must stay above the table: objects in one file are initialised in order, and the table's entries
// are built from this string.
const std::string FFFD = "\xEF\xBF\xBD";

// The count of replacements is part of the contract. A sequence that starts correctly but is cut
// short gives one for all its bytes, as \xE2\x82 does. A byte that can't follow its lead ends the
// sequence at once: after \xED, \xA0 is not allowed, so \xED, \xA0 and \x80 are each replaced,
// three in all.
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
  // The last two are given as numbers because a character literal can't name a surrogate or a
  // value above U+10FFFF. Each must append one U+FFFD.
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
    // Trimming stops at the first thing that is not white space, seen from either end. In " a
    // \xE3\x80" the cut-off bytes count as text, so the space before them is inner space and
    // stays.
    EXPECT_EQ(text::trim_unicode_whitespace(c.in), c.trimmed);
    std::vector<std::string> pieces;
    for (auto p : text::split_unicode_whitespace(c.in)) pieces.emplace_back(p);
    EXPECT_EQ(pieces, c.pieces);
  }
  // A cut-off sequence counts as one character, so \xE2\x82 is the second one here and is taken
  // whole. In the next check z would be the third and is dropped.
  EXPECT_EQ(text::first_chars("a\xE2\x82", 2), "a\xE2\x82");
  EXPECT_EQ(text::first_chars("a\xE2\x82z", 2), "a\xE2\x82");
}

// The limit counts bytes, not characters, and is 300 when none is given. The note counts the bytes
// left out from the actual cut: ten \x80 bytes with a limit of 6 are cut at 3, which leaves 7.
TEST(Excerpt, LongTextsAreCutOnACharacterBoundaryWithWhatWasLeftOut) {
  EXPECT_EQ(text::excerpt(""), "");
  // A text exactly as long as the limit is returned whole, without a note.
  EXPECT_EQ(text::excerpt(std::string(300, 'a')), std::string(300, 'a'));
  EXPECT_EQ(text::excerpt(std::string(8 * 1024 * 1024, 'a')),
            std::string(300, 'a') + "… (8388308 more bytes)");
  // "€" is three bytes: the one the limit falls in is left out whole.
  EXPECT_EQ(text::excerpt("ab€€", 4), "ab… (6 more bytes)");
  // The first euro sign ends at byte 2 + 3 = 5, right on the limit, so it is kept.
  EXPECT_EQ(text::excerpt("ab€€", 5), "ab€… (3 more bytes)");
  // Bytes that are no UTF-8 are cut where the limit falls, after at most three steps back.
  EXPECT_EQ(text::excerpt(std::string(10, '\x80'), 6), std::string(3, '\x80') + "… (7 more bytes)");
}

TEST(Charset, NamedEncodingsBecomeUtf8WithReplacements) {
  struct Case {
    const char* charset;
    std::string bytes;
    // nullopt means the charset name itself was refused. Bad bytes under a known name never cause
    // that here; they become U+FFFD.
    std::optional<std::string> utf8;
  };
  // UTF-16 inputs carry an explicit length, since their zero bytes would otherwise end the string
  // early.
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
  // A text shorter than the prefix is simply no match.
  EXPECT_FALSE(text::starts_with_ignoring_ascii_case("http", "https://"));
}

TEST(CaseFold, LettersOfTheCoveredScriptsMatchInEitherCase) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  // Neighbouring runs pair up differently: from U+0100 the capitals are even and the small letter
  // is one higher, while at U+0141 and U+0179 the capitals are odd. The signs U+00D7 and U+00F7
  // lie 0x20 apart, just as Latin-1 letter pairs do, yet must not match. Long s takes two bytes
  // and S one, so texts of different byte length can still be equal.
  const Case cases[] = {
      {"NEED FOR SPEED\u2122 CARBON \u2013 \u00DCN\u00CFC\u00D8D\u00C9",
       "Need for Speed\u2122 Carbon \u2013 \u00FCn\u00EFc\u00F8d\u00E9", true},
      {"\u00C0\u00DE", "\u00E0\u00FE", true},                // first and last of Latin-1's capitals
      {"\u00D7", "\u00F7", false},                           // multiplication and division signs
      {"\u0178", "\u00FF", true},                            // Y with diaeresis across blocks
      {"\u0141\u00F3d\u017A", "\u0142\u00D3D\u0179", true},  // Polish, odd-started run
      {"\u0100\u0136\u014A\u0176", "\u0101\u0137\u014B\u0177", true},
      {"\u017F", "S", true},   // long s
      {"\u0130", "i", false},  // dotted capital I has no simple folding
      {"\u03A3\u039F\u03A6\u0399\u0391", "\u03C3\u03BF\u03C6\u03B9\u03B1", true},
      {"\u03C2", "\u03A3", true},  // final sigma
      {"\u0386\u0388\u038F", "\u03AC\u03AD\u03CE", true},
      {"\u00B5", "\u039C", true},  // micro sign and capital mu
      {"\u041C\u041E\u0421\u041A\u0412\u0410", "\u043C\u043E\u0441\u043A\u0432\u0430", true},
      {"\u0401\u0407", "\u0451\u0457", true},
      {"\u0460\u04C1\u04C0\u04D0", "\u0461\u04C2\u04CF\u04D1", true},
      {"\u4E2D", "\u4E2D", true},  // beyond the table: only itself
      {"abc", "ab", false},
      {"ab\u00E9", "ab\u00C9x", false},
      {"a\xFF", "A\xFF", true},  // invalid bytes must match exactly
      {"a\xFF", "a\xFE", false},
      {"\xC3", "\xC3\xA9", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::equals_ignoring_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
    // Swapped as well, because the answer must not depend on which side holds the capital, the
    // longer text or the cut-off sequence.
    EXPECT_EQ(text::equals_ignoring_case(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
}

TEST(Hex, RoundTripAndRefusals) {
  const std::vector<std::uint8_t> bytes = {0x00, 0x7F, 0xAB, 0xFF};
  EXPECT_EQ(text::to_hex(bytes), "007fabff");
  EXPECT_EQ(text::to_hex_upper(bytes), "007FABFF");
  EXPECT_EQ(text::from_hex("007FabFF"), bytes);
  // Empty input is a valid encoding of no bytes, distinct from the nullopt that refused input
  // gives.
  EXPECT_EQ(text::from_hex(""), std::vector<std::uint8_t>{});
  // Covers odd lengths, digits outside hex, a 0x prefix and spaces at either end.
  for (const char* bad : {"0", "abc", "zz", "0x00", " 00", "00 "}) {
    EXPECT_FALSE(text::from_hex(bad).has_value()) << bad;
  }
}

TEST(Percent, LenientDecodingKeepsStrayPercentSigns) {
  const std::string R = "\xEF\xBF\xBD";
  struct Case {
    const char* in;
    std::string out;
  };
  const Case cases[] = {
      {"plain/path.js", "plain/path.js"},
      {"%41%42c", "ABc"},
      {"%5f%5F", "__"},
      {"%zz", "%zz"},  // not an escape: kept as written
      {"%4", "%4"},
      {"%", "%"},
      {"a%2", "a%2"},
      {"%C3%A9t%C3%A9", "\xC3\xA9t\xC3\xA9"},
      {"%F0%9F%98%80", "\xF0\x9F\x98\x80"},
      {"%FF", R},
      {"%E2%82", R},  // truncated sequence: one replacement
      {"%E2%82A", R + "A"},
      {"%C0%AF", R + R},                // overlong
      {"%ED%A0%80", R + R + R},         // surrogate
      {"%F4%90%80%80", R + R + R + R},  // above U+10FFFF
      {"\xC3", R},                      // raw invalid bytes too
  };
  for (const auto& c : cases) {
    // Decoding yields raw bytes, and only then are they repaired as UTF-8. Repairing each escape
    // by itself would break %C3%A9, whose two bytes form one character.
    EXPECT_EQ(text::lossy_utf8(text::percent_decode_lenient(c.in)), c.out) << c.in;
  }
}

TEST(Percent, StrictDecodingRefusesStrayPercentSignsAndKeepsRawBytes) {
  EXPECT_EQ(text::percent_decode("/My%20Games/a%2fb%e9"), "/My Games/a/b\xE9");
  // The expected string needs its length of 3, or it would end at the decoded zero byte.
  EXPECT_EQ(text::percent_decode("a%00b"), std::string("a\0b", 3));
  EXPECT_EQ(text::percent_decode(""), "");
  // One stray sign refuses the whole text, even when a good escape follows it, as in %%41.
  for (const char* bad : {"%", "%4", "a%2", "%zz", "%%41", "100%"}) {
    EXPECT_EQ(text::percent_decode(bad), std::nullopt) << bad;
  }
}

TEST(Percent, EncodingKeepsLettersDigitsAndTheGivenBytes) {
  EXPECT_EQ(text::percent_encode("grid", "_-"), "grid");
  // Only letters, digits and the bytes passed in are kept, so the dot and the tilde are escaped
  // too, with upper-case digits.
  EXPECT_EQ(text::percent_encode("a b/c_d-e.f~", "_-"), "a%20b%2Fc_d-e%2Ef%7E");
  EXPECT_EQ(text::percent_encode(std::string("\0\xFF\xE9", 3), ""), "%00%FF%E9");
  const std::string all = [] {
    std::string s;
    // The counter is an int because an 8-bit one could never reach 256 and the loop would not end.
    for (int c = 0; c < 256; ++c) s.push_back(static_cast<char>(c));
    return s;
  }();
  EXPECT_EQ(text::percent_decode(text::percent_encode(all, "")), all);
}

TEST(Rfc3339, UtcWithOffsetAndShortestFraction) {
  using namespace std::chrono;
  const sys_days day = year(2030) / 1 / 2;
  // The fraction is absent or has 3, 6 or 9 digits, the fewest that lose nothing: 678100us needs
  // six, 1ns needs nine. The 1969 case lies half a second before the epoch, where rounding towards
  // zero instead of down would give the wrong second.
  const struct {
    sys_time<nanoseconds> when;
    const char* text;
  } cases[] = {
      {day + 3h + 4min + 5s, "2030-01-02T03:04:05+00:00"},
      {day + 3h + 4min + 5s + 678ms, "2030-01-02T03:04:05.678+00:00"},
      {day + 3h + 4min + 5s + 678100us, "2030-01-02T03:04:05.678100+00:00"},
      {day + 3h + 4min + 5s + 1ns, "2030-01-02T03:04:05.000000001+00:00"},
      {sys_days(year(1969) / 12 / 31) + 23h + 59min + 59s + 500ms, "1969-12-31T23:59:59.500+00:00"},
      {sys_days(year(2100) / 2 / 28) + 86399999ms, "2100-02-28T23:59:59.999+00:00"},
  };
  for (const auto& c : cases) {
    // Reading back drops what is below a microsecond, so the 1ns case returns as the whole second.
    EXPECT_EQ(text::format_rfc3339_utc(c.when), c.text);
    // What is written reads back as the same instant, to the microsecond the reader keeps.
    EXPECT_EQ(text::parse_rfc3339(c.text), floor<microseconds>(c.when)) << c.text;
  }
  const std::string now = text::format_rfc3339_utc(system_clock::now());
  EXPECT_TRUE(text::parse_rfc3339(now).has_value()) << now;
}

TEST(Base64, BothAlphabetsAreStrict) {
  // These bytes reach both characters in which the alphabets differ: \xFB\xFF\x00 splits into the
  // six-bit values 62, 63, 60 and 0, giving +/8A or -_8A. Five bytes also leave a last group of
  // two, which needs one padding sign in the standard form.
  const std::string data("\xFB\xFF\x00?>", 5);
  const auto raw = text::bytes_of(data);
  EXPECT_EQ(text::base64_encode(raw), "+/8APz4=");
  EXPECT_EQ(text::base64url_encode(raw), "-_8APz4");
  EXPECT_EQ(text::base64_decode("+/8APz4="), std::vector<std::uint8_t>(raw.begin(), raw.end()));
  EXPECT_EQ(text::base64url_decode("-_8APz4"), std::vector<std::uint8_t>(raw.begin(), raw.end()));
  // The standard form insists on its padding and refuses trailing text, spaces and the URL
  // alphabet.
  for (const char* bad : {"+/8APz4", "+/8APz4=x", "-_8APz4=", " +/8APz4=", "****"}) {
    EXPECT_FALSE(text::base64_decode(bad).has_value()) << bad;
  }
  // The URL form is the reverse on padding: it must be absent.
  for (const char* bad : {"+/8APz4", "-_8APz4=", "-_8A Pz4"}) {
    EXPECT_FALSE(text::base64url_decode(bad).has_value()) << bad;
  }
}

TEST(OsErrorText, SystemCodesCarryTheirNumber) {
  EXPECT_EQ(text::os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(text::os_error_text(std::error_code(EACCES, std::system_category())),
            "Permission denied (os error 13)");
  // This code belongs to the future category, not to the system's, so its message must come back
  // without an os error number.
  const auto other = std::make_error_code(std::future_errc::no_state);
  EXPECT_EQ(text::os_error_text(other), other.message());
}

TEST(DebugForms, QuotedWithEscapes) {
  // Unlike the log's control escaping, this form also escapes backslashes and quotes, so the end
  // of the value stays unambiguous.
  EXPECT_EQ(text::debug_quoted("a\"b\\c\n\t\x1b"), "\"a\\\"b\\\\c\\n\\t\\u{1b}\"");
  EXPECT_EQ(text::debug_option(std::optional<std::string>("x")), "Some(\"x\")");
  EXPECT_EQ(text::debug_option(std::optional<std::string>()), "None");
  EXPECT_EQ(text::debug_option(std::optional<bool>(false)), "Some(false)");
  EXPECT_EQ(text::debug_option(std::optional<bool>()), "None");
}
