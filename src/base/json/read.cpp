#include "base/json/read.hpp"

#include <set>

#include <fmt/format.h>

namespace kv_launcher_lib::base::json {

std::expected<nlohmann::json, std::string> parse(std::string_view text) {
  std::vector<std::set<std::string>> seen;
  std::vector<std::vector<std::string>> dups;
  auto callback = [&](int /*depth*/, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using E = nlohmann::json::parse_event_t;
    switch (event) {
      case E::object_start:
        seen.emplace_back();
        dups.emplace_back();
        break;
      case E::key: {
        auto key = parsed.get<std::string>();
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
    return nlohmann::json::parse(text.begin(), text.end(), callback);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

std::optional<std::string> duplicated_member(const nlohmann::json& object,
                                             const std::vector<std::string_view>& listed) {
  auto it = object.find(DUPLICATES_MEMBER);
  if (it == object.end() || !it->is_array()) return std::nullopt;
  for (const auto& d : *it) {
    for (auto l : listed) {
      if (d.is_string() && d.get<std::string>() == l) return std::string(l);
    }
  }
  return std::nullopt;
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

std::expected<std::vector<const nlohmann::json*>, std::string> record_members(
    const nlohmann::json& j, const std::vector<std::string_view>& keys, std::string_view record) {
  std::vector<const nlohmann::json*> slots(keys.size(), nullptr);
  if (j.is_object()) {
    if (auto dup = duplicated_member(j, keys)) return std::unexpected(duplicate_field(*dup));
    for (std::size_t i = 0; i < keys.size(); ++i) {
      auto it = j.find(std::string(keys[i]));
      if (it != j.end()) slots[i] = &*it;
    }
    return slots;
  }
  if (j.is_array()) {
    std::string expectation = fmt::format("struct {} with {} elements", record, keys.size());
    if (j.size() < keys.size()) return std::unexpected(invalid_length(j.size(), expectation));
    if (j.size() > keys.size()) {
      return std::unexpected(fmt::format("trailing characters: invalid length {}, expected {}", j.size(), expectation));
    }
    for (std::size_t i = 0; i < keys.size(); ++i) slots[i] = &j[i];
    return slots;
  }
  return std::unexpected(invalid_type(j, fmt::format("struct {}", record)));
}

}  // namespace kv_launcher_lib::base::json
