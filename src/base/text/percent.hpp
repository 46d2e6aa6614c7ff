#pragma once
// Percent-encoding ("%XX") of bytes in addresses.
#include <optional>
#include <string>
#include <string_view>

namespace kv_launcher_lib::base::text {

// The bytes `text` stands for, each "%XX" (hex digits of either case) decoded.
// None when a "%" starts no such escape.
[[nodiscard]] std::optional<std::string> percent_decode(std::string_view text);
// As percent_decode, but a "%" that starts no escape stays as written.
std::string percent_decode_lenient(std::string_view text);

// Every byte but A-Z, a-z, 0-9 and those in `plain` as "%XX", upper-case digits.
std::string percent_encode(std::string_view text, std::string_view plain);

}  // namespace kv_launcher_lib::base::text
