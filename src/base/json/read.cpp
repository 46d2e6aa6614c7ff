#include "base/json/read.hpp"

#include <set>

#include <fmt/format.h>

namespace kv_launcher_lib::base::json {

namespace {

template <typename Json>
std::expected<Json, std::string> parse_marking_duplicates(std::string_view text) {
  std::vector<std::set<std::string>> seen;
  std::vector<std::vector<std::string>> dups;
  auto callback = [&](int /*depth*/, nlohmann::json::parse_event_t event, Json& parsed) {
    using E = nlohmann::json::parse_event_t;
    switch (event) {
      case E::object_start:
        seen.emplace_back();
        dups.emplace_back();
        break;
      case E::key: {
        auto key = parsed.template get<std::string>();
        if (!seen.back().insert(key).second) dups.back().push_back(key);
        break;
      }
      case E::object_end:
        if (!dups.back().empty()) parsed[DUPLICATES_MEMBER] = dups.back();
        seen.pop_back();
        dups.pop_back();
        break;
      default:
        break;
    }
    return true;
  };
  try {
    return Json::parse(text.begin(), text.end(), callback);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace

std::expected<nlohmann::json, std::string> parse(std::string_view text) {
  return parse_marking_duplicates<nlohmann::json>(text);
}

std::expected<nlohmann::ordered_json, std::string> parse_ordered(std::string_view text) {
  return parse_marking_duplicates<nlohmann::ordered_json>(text);
}

void strip_duplicates_marker(nlohmann::ordered_json& value) {
  if (value.is_object()) {
    value.erase(DUPLICATES_MEMBER);
    for (auto& member : value) strip_duplicates_marker(member);
  } else if (value.is_array()) {
    for (auto& element : value) strip_duplicates_marker(element);
  }
}

std::string missing_field(std::string_view key) { return fmt::format("missing field `{}`", key); }

std::string duplicate_field(std::string_view key) { return fmt::format("duplicate field `{}`", key); }

std::string invalid_type(const nlohmann::json& found, std::string_view expected) {
  std::string kind;
  switch (found.type()) {
    case nlohmann::json::value_t::null: kind = "null"; break;
    case nlohmann::json::value_t::boolean: kind = fmt::format("boolean `{}`", found.get<bool>()); break;
    case nlohmann::json::value_t::string: kind = fmt::format("string \"{}\"", found.get<std::string>()); break;
    case nlohmann::json::value_t::number_integer: kind = fmt::format("integer `{}`", found.get<long long>()); break;
    case nlohmann::json::value_t::number_unsigned: kind = fmt::format("integer `{}`", found.get<unsigned long long>()); break;
    case nlohmann::json::value_t::number_float: kind = fmt::format("floating point `{}`", found.get<double>()); break;
    case nlohmann::json::value_t::array: kind = "a sequence"; break;
    case nlohmann::json::value_t::object: kind = "a map"; break;
    default: kind = "a value"; break;
  }
  return fmt::format("invalid type: {}, expected {}", kind, expected);
}

std::string invalid_length(std::size_t got, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", got, expected);
}

std::expected<std::string, std::string> required_text(const nlohmann::json* v, std::string_view key) {
  if (v == nullptr) return std::unexpected(missing_field(key));
  if (!v->is_string()) return std::unexpected(invalid_type(*v, "a string"));
  return v->get<std::string>();
}

std::expected<std::optional<std::string>, std::string> optional_text(const nlohmann::json* v) {
  if (v == nullptr || v->is_null()) return std::optional<std::string>{};
  if (!v->is_string()) return std::unexpected(invalid_type(*v, "a string"));
  return std::optional<std::string>(v->get<std::string>());
}

}  // namespace kv_launcher_lib::base::json
