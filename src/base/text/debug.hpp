#pragma once
// Values in the log's debug form: texts quoted with their escapes,
// optional values as Some(...) or None.
#include <optional>
#include <string>
#include <string_view>

namespace kv_launcher_lib::base::text {

// "a\"b\n" for a"b and a line break; other control characters as \u{1b}.
std::string debug_quoted(std::string_view s);
std::string debug_option(const std::optional<std::string>& v);
std::string debug_option(std::optional<bool> v);

}  // namespace kv_launcher_lib::base::text
