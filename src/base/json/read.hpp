#pragma once
// Strict JSON reading shared by the readers of outside input: parse errors come
// back as text, and a member given twice in one object is remembered so the
// readers can refuse it the way their record rules say.
#include <array>
#include <expected>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace kv_launcher_lib::base::json {

// Parses `text`; objects that had a key twice carry the hidden member
// DUPLICATES_MEMBER listing those keys (the last value of each key is kept).
std::expected<nlohmann::json, std::string> parse(std::string_view text);
// The same, keeping every object's members in the order they were written.
std::expected<nlohmann::ordered_json, std::string> parse_ordered(std::string_view text);

inline constexpr const char* DUPLICATES_MEMBER = "\x01duplicates";

// Removes the hidden DUPLICATES_MEMBER at every depth, for values that are
// handed on as received rather than read into records.
void strip_duplicates_marker(nlohmann::ordered_json& value);

// Reader messages, in the wording the records' rules use.
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
std::string invalid_type(const nlohmann::json& found, std::string_view expected);
std::string invalid_length(std::size_t got, std::string_view expected);

// One member value of a record: a JSON string, or (optional) absent/null.
std::expected<std::string, std::string> required_text(const nlohmann::json* v, std::string_view key);
std::expected<std::optional<std::string>, std::string> optional_text(const nlohmann::json* v);

// The first of `listed` that `object` had twice, if any.
template <typename Json>
std::optional<std::string> duplicated_member(const Json& object, const std::vector<std::string_view>& listed) {
  auto it = object.find(DUPLICATES_MEMBER);
  if (it == object.end() || !it->is_array()) return std::nullopt;
  for (const auto& d : *it) {
    for (auto l : listed) {
      if (d.is_string() && d.template get<std::string>() == l) return std::string(l);
    }
  }
  return std::nullopt;
}

// Collects the listed members of a record written as an object (any order,
// other members ignored, a listed member given twice refused) or as an array of
// exactly its values in member order: one slot per member, null when absent.
template <typename Json, std::size_t N>
std::expected<std::array<const Json*, N>, std::string> record_members(const Json& j,
                                                                      const std::array<std::string_view, N>& keys,
                                                                      std::string_view record) {
  std::array<const Json*, N> slots{};
  if (j.is_object()) {
    std::vector<std::string_view> listed(keys.begin(), keys.end());
    if (auto dup = duplicated_member(j, listed)) return std::unexpected(duplicate_field(*dup));
    for (std::size_t i = 0; i < N; ++i) {
      auto it = j.find(std::string(keys[i]));
      if (it != j.end()) slots[i] = &*it;
    }
    return slots;
  }
  if (j.is_array()) {
    std::string expectation = fmt::format("struct {} with {} elements", record, N);
    if (j.size() < N) return std::unexpected(invalid_length(j.size(), expectation));
    if (j.size() > N) {
      return std::unexpected(fmt::format("trailing characters: invalid length {}, expected {}", j.size(), expectation));
    }
    for (std::size_t i = 0; i < N; ++i) slots[i] = &j[i];
    return slots;
  }
  return std::unexpected(invalid_type(j, fmt::format("struct {}", record)));
}

// An unsigned integer no larger than `max`: no fraction, exponent, sign or quotes.
template <typename Json>
std::expected<std::uint64_t, std::string> read_unsigned(const Json* v, std::string_view key, std::uint64_t max,
                                                        std::string_view type_name) {
  if (v == nullptr) return std::unexpected(missing_field(key));
  std::uint64_t n = 0;
  if (v->is_number_unsigned()) {
    n = v->template get<std::uint64_t>();
  } else if (v->is_number_integer()) {
    auto s = v->template get<std::int64_t>();
    if (s < 0) return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", s, type_name));
    n = static_cast<std::uint64_t>(s);
  } else {
    return std::unexpected(invalid_type(*v, type_name));
  }
  if (n > max) return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", n, type_name));
  return n;
}

}  // namespace kv_launcher_lib::base::json
