#pragma once
// UTF-8 as the Unicode standard defines it: overlong forms, surrogates and
// anything above U+10FFFF (lead bytes C0, C1 and F5 and up) are invalid.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv_launcher_lib::base::text {

inline constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

bool is_valid_utf8(std::string_view s);

// Invalid parts become U+FFFD, one per maximal invalid subpart, as lossy
// decoders of other languages do, so texts shown from paths read the same.
std::string lossy_utf8(std::string_view s);

// The character that starts at byte `i` of `s` and its length in bytes; where the
// bytes there are no valid UTF-8, no character and the length of the maximal
// invalid subpart (at least one byte).
struct Utf8Step {
  std::optional<char32_t> character;
  std::size_t length;
};
Utf8Step utf8_step_at(std::string_view s, std::size_t i);

// Appends the encoding of `cp`; a surrogate or a value above U+10FFFF becomes U+FFFD.
void append_utf8(std::string& out, char32_t cp);

// The helpers below read a malformed or cut-off sequence as one character
// that is not white space (as U+FFFD), so they accept any bytes.

// `s` without Unicode white space at either end.
std::string_view trim_unicode_whitespace(std::string_view s);
// The pieces of `s` between runs of Unicode white space.
std::vector<std::string_view> split_unicode_whitespace(std::string_view s);
// The first `count` characters (code points) of `s`, or all of it.
std::string_view first_chars(std::string_view s, std::size_t count);

}  // namespace kv_launcher_lib::base::text
