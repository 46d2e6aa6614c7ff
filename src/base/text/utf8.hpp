#pragma once
// UTF-8 as the Unicode standard defines it: overlong forms, surrogates and
// anything above U+10FFFF (lead bytes C0, C1 and F5 and up) are invalid.
#include <string>
#include <string_view>

namespace kv_launcher_lib::base::text {

inline constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

bool is_valid_utf8(std::string_view s);

// Invalid parts become U+FFFD, one per maximal invalid subpart, as lossy
// decoders of other languages do, so texts shown from paths read the same.
std::string lossy_utf8(std::string_view s);

// Appends the encoding of `cp`; a surrogate or a value above U+10FFFF becomes U+FFFD.
void append_utf8(std::string& out, char32_t cp);

}  // namespace kv_launcher_lib::base::text
