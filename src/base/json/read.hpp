#pragma once
// Strict JSON reading shared by the readers of outside input. Parse errors
// come back as text. A member given twice in one object is reported beside
// the parsed value, never inside it, so a value forwarded elsewhere comes out
// exactly as received, while record readers can still refuse the repeat the
// way their rules say.
#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kv_launcher_lib::base::json {

struct Document {
  // The last value of a repeated member is the one kept, as JSON readers do.
  nlohmann::json value;
  // JSON pointer of each object that had a member twice -> those members' names.
  std::map<std::string, std::vector<std::string>> duplicates;
};

[[nodiscard]] std::expected<Document, std::string> parse(std::string_view text);

// A value together with where it is in its document. Built from a bare value
// it knows of no repeated members.
class Node {
 public:
  Node(const nlohmann::json& value) : value_(&value) {}  // NOLINT: a bare value is a node
  explicit Node(const Document& document) : value_(&document.value), duplicates_(&document.duplicates) {}

  const nlohmann::json& value() const { return *value_; }
  const nlohmann::json* operator->() const { return value_; }
  const nlohmann::json& operator*() const { return *value_; }

  // The member `key` of an object, if the object has one.
  std::optional<Node> member(std::string_view key) const;
  // Element `index` of an array (which must exist).
  Node element(std::size_t index) const;
  // The members of an object, each with its name.
  std::vector<std::pair<std::string, Node>> members() const;
  // Every element of an array.
  std::vector<Node> elements() const;

  // The first of `listed` this object had twice, if any.
  std::optional<std::string> duplicated_member(std::span<const std::string_view> listed) const;

 private:
  Node(const nlohmann::json* value, const std::map<std::string, std::vector<std::string>>* duplicates,
       std::string pointer)
      : value_(value), duplicates_(duplicates), pointer_(std::move(pointer)) {}

  const nlohmann::json* value_;
  const std::map<std::string, std::vector<std::string>>* duplicates_ = nullptr;
  std::string pointer_;
};

// Reader messages, in the wording the records' rules use.
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
std::string invalid_type(const nlohmann::json& found, std::string_view expected);
std::string invalid_length(std::size_t got, std::string_view expected);

// --- record fields: a member is absent when its node is none; null counts as
// absent for optional fields -------------------------------------------------

[[nodiscard]] std::expected<std::string, std::string> required_text(const std::optional<Node>& v, std::string_view key);
[[nodiscard]] std::expected<std::optional<std::string>, std::string> optional_text(const std::optional<Node>& v);
[[nodiscard]] std::expected<bool, std::string> required_bool(const std::optional<Node>& v, std::string_view key);
[[nodiscard]] std::expected<std::uint64_t, std::string> required_u64(const std::optional<Node>& v, std::string_view key);
[[nodiscard]] std::expected<std::optional<std::uint64_t>, std::string> optional_u64(const std::optional<Node>& v);

// The listed members of an object record, by name; one given twice is refused.
[[nodiscard]] std::expected<std::vector<std::optional<Node>>, std::string> object_members(
    const Node& object, std::span<const std::string_view> keys);

// The listed members of a record in either of its two forms: an object (by
// name, see object_members) or an array of exactly as many values (by position).
[[nodiscard]] std::expected<std::vector<std::optional<Node>>, std::string> record_members(
    const Node& record, std::span<const std::string_view> keys, std::string_view record_name);

}  // namespace kv_launcher_lib::base::json
