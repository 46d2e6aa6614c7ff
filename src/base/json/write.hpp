#pragma once
// Writing values out as compact JSON, where some parts may already be JSON
// text (a service's value handed on as it came): those go out as they are,
// without being read into values first.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kv_launcher_lib::base::json {

// A value that `write` puts out as `json_text`, which must be valid JSON.
nlohmann::ordered_json written(std::string json_text);

// `value` as compact JSON; invalid UTF-8 in texts is replaced, values made by
// `written` go out as their text.
std::string write(const nlohmann::ordered_json& value);

// Appends `text` to `out` as a JSON string, written as `write` writes texts:
// for answers written straight from records, where a value per item would
// cost more than the records themselves.
void write_text(std::string& out, std::string_view text);

// Appends the escape write_text writes for `c`: a quote, a backslash or a
// control character.
void write_escaped(std::string& out, char c);

}  // namespace kv_launcher_lib::base::json
