#pragma once
// ASCII letter case. Names of files, schemes and hosts compare this way; other
// letters keep their case, since no locale decides what they fold to.
#include <string>
#include <string_view>

namespace kv_launcher_lib::base::text {

constexpr char to_lower_ascii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string to_lower_ascii(std::string_view s);

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

bool starts_with_ignoring_ascii_case(std::string_view s, std::string_view prefix);

}  // namespace kv_launcher_lib::base::text
