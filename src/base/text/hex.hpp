#pragma once
// Hexadecimal text of bytes.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kv_launcher_lib::base::text {

// 0-15 for a hexadecimal digit of either case, else -1.
int hex_digit_value(char c);

std::string to_hex(std::span<const std::uint8_t> bytes);        // lower case
std::string to_hex_upper(std::span<const std::uint8_t> bytes);  // upper case

// Pairs of digits of either case, nothing else; none for an odd count or any
// other character.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> from_hex(std::string_view text);

}  // namespace kv_launcher_lib::base::text
