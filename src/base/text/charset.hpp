#pragma once
// Text in a named character encoding, turned into UTF-8 through the C
// library's iconv. iconv is a conversion table lookup, not an operating-system
// service (no files of the user, no processes, no settings), so it sits with
// the other text helpers below the platform layer, where the HTTP client needs it.
#include <optional>
#include <string>
#include <string_view>

namespace kv_launcher_lib::base::text {

// `bytes` in the encoding `charset` names (a label iconv knows, any letter
// case) as UTF-8; sequences that are invalid in that encoding, or cut off at
// the end, become U+FFFD. None when the label names no encoding iconv has.
std::optional<std::string> decode_to_utf8(std::string_view bytes, std::string_view charset);

}  // namespace kv_launcher_lib::base::text
