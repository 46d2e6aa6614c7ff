#pragma once
// Strict JSON reading shared by the readers of outside input: parse errors come
// back as text, and a member given twice in one object is remembered so the
// readers can refuse it the way their record rules say.
#include <expected>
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

}  // namespace kv_launcher_lib::base::json
