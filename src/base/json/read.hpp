#pragma once
// Strict JSON reading shared by the readers of outside input: parse errors come
// back as text, and a member given twice in one object is remembered so the
// readers can refuse it the way their record rules say.
#include <expected>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kv_launcher_lib::base::json {

// Parses `text`; objects that had a key twice carry the hidden member
// DUPLICATES_MEMBER listing those keys (the last value of each key is kept).
std::expected<nlohmann::json, std::string> parse(std::string_view text);

inline constexpr const char* DUPLICATES_MEMBER = "\x01duplicates";

// The first of `listed` that `object` had twice, if any.
std::optional<std::string> duplicated_member(const nlohmann::json& object,
                                             const std::vector<std::string_view>& listed);

// Reader messages, in the wording the records' rules use.
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
std::string invalid_type(const nlohmann::json& found, std::string_view expected);
std::string invalid_length(std::size_t got, std::string_view expected);

// One member value of a record: a JSON string, or (optional) absent/null.
std::expected<std::string, std::string> required_text(const nlohmann::json* v, std::string_view key);
std::expected<std::optional<std::string>, std::string> optional_text(const nlohmann::json* v);

// The listed members of a record: from its object form by name (a listed
// member given twice is refused), or from its array form by position, which
// must hold exactly N elements. Null pointer = absent.
std::expected<std::vector<const nlohmann::json*>, std::string> record_members(
    const nlohmann::json& j, const std::vector<std::string_view>& keys, std::string_view record);

template <std::size_t N>
std::expected<std::array<const nlohmann::json*, N>, std::string> record_members(
    const nlohmann::json& j, const std::array<std::string_view, N>& keys, std::string_view record) {
  auto found = record_members(j, std::vector<std::string_view>(keys.begin(), keys.end()), record);
  if (!found) return std::unexpected(found.error());
  std::array<const nlohmann::json*, N> slots{};
  for (std::size_t i = 0; i < N; ++i) slots[i] = (*found)[i];
  return slots;
}

}  // namespace kv_launcher_lib::base::json
