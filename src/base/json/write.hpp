#pragma once
// Writing values out as compact JSON, where some parts may already be JSON
// text (a service's value handed on as it came): those go out as they are,
// without being read into values first.
#include <string>

#include <nlohmann/json.hpp>

namespace kv_launcher_lib::base::json {

// A value that `write` puts out as `json_text`, which must be valid JSON.
nlohmann::ordered_json written(std::string json_text);

// `value` as compact JSON; invalid UTF-8 in texts is replaced, values made by
// `written` go out as their text.
std::string write(const nlohmann::ordered_json& value);

}  // namespace kv_launcher_lib::base::json
