#pragma once
// Strict JSON reading shared by the readers of outside input. Parse errors
// come back as text. A member given twice in one object is reported beside
// the parsed value, never inside it, so a value forwarded elsewhere comes out
// exactly as received, while record readers can still refuse the repeat the
// way their rules say. Reading costs time and memory in proportion to the
// text, whatever its shape.
#include <cstdint>
#include <expected>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/try.hpp"

namespace kv_launcher_lib::base::json {

// The deepest nesting of arrays and objects that a document from outside (a
// service's reply, a stored value, the page's message) may have. Copying,
// printing or comparing a value recurses once per level, and building one costs
// memory per level, so deeper documents are refused before they are built.
inline constexpr std::size_t MAX_DEPTH = 128;

// The deepest nesting of arrays and objects in `text`, found in one pass
// without recursion; counting stops at `limit + 1`. Brackets inside strings do
// not count. Meant as a guard before parsing, not as a validator.
std::size_t nesting_depth(std::string_view text, std::size_t limit);

// The objects of a document that had a member twice, each with the names it
// had more than once (in the order their repeats came). Objects are found by
// where their members are held, so asking costs no walk of the document; the
// JSON pointer of each is made only when the whole list is asked for. Each
// object's path is kept once, shared with the objects inside it, so the list
// stays in proportion to the text however deep the objects sit.
class Duplicates {
 public:
  // Objects are known by where their members are held, which a copy of the
  // document would not share.
  Duplicates() = default;
  Duplicates(Duplicates&&) = default;
  Duplicates& operator=(Duplicates&&) = default;
  Duplicates(const Duplicates&) = delete;
  Duplicates& operator=(const Duplicates&) = delete;

  // The names repeated in the object whose members are held at `members`.
  const std::vector<std::string>* of(const void* members) const;
  // JSON pointer of each object that had a member twice -> those members' names.
  std::map<std::string, std::vector<std::string>> by_pointer() const;
  bool operator==(const std::map<std::string, std::vector<std::string>>& other) const {
    return by_pointer() == other;
  }

  // For the reader: a path step ("/" and the escaped name or index) below `parent`.
  std::size_t add_path(std::optional<std::size_t> parent, std::string step);
  void add(const void* members, std::size_t path, std::vector<std::string> names);

 private:
  struct PathStep {
    std::optional<std::size_t> parent;
    std::string step;
  };
  struct Entry {
    std::size_t path;
    std::vector<std::string> names;
  };
  std::vector<PathStep> paths_;
  std::vector<Entry> entries_;
  std::unordered_map<const void*, std::size_t> by_members_;
};

// Empties `value` from the leaves up, one element or member at a time, and
// without recursion. Destroying a large array or object in one piece first
// moves its whole top level into a second buffer as large; this needs none.
template <typename Json>
void dismantle(Json& value) {
  const auto holds_values = [](const Json& v) {
    return (v.is_array() || v.is_object()) && !v.empty();
  };
  if (!holds_values(value)) return;
  // One container per level of the path being emptied, so never deeper than the value.
  std::vector<Json> open;
  open.push_back(std::move(value));
  Json taken;
  while (!open.empty()) {
    Json& last = open.back();
    if (auto* array = last.template get_ptr<typename Json::array_t*>()) {
      if (array->empty()) {
        open.pop_back();
        continue;
      }
      taken = std::move(array->back());
      array->pop_back();
    } else {
      auto& object = *last.template get_ptr<typename Json::object_t*>();
      if (object.empty()) {
        open.pop_back();
        continue;
      }
      auto at = std::prev(object.end());
      taken = std::move(at->second);
      object.erase(at);
    }
    if (holds_values(taken)) open.push_back(std::move(taken));
  }
}

template <typename Json>
struct BasicDocument {
  BasicDocument() = default;
  BasicDocument(BasicDocument&&) = default;
  BasicDocument& operator=(BasicDocument&& other) {
    if (this == &other) return *this;
    dismantle(value);
    value = std::move(other.value);
    duplicates = std::move(other.duplicates);
    return *this;
  }
  ~BasicDocument() { dismantle(value); }

  // The last value of a repeated member is the one kept, as JSON readers do.
  Json value;
  Duplicates duplicates;
};
using Document = BasicDocument<nlohmann::json>;
// Keeps every object's members in the order they were written.
using OrderedDocument = BasicDocument<nlohmann::ordered_json>;

// Every reader of JSON from outside goes through these. A document nested
// deeper than MAX_DEPTH fails with "nested deeper than 128 levels".
[[nodiscard]] std::expected<Document, std::string> parse(std::string_view text);
[[nodiscard]] std::expected<OrderedDocument, std::string> parse_ordered(std::string_view text);

// Where `target` is below `root` (which holds it), as a JSON pointer.
std::string pointer_to(const nlohmann::json& root, const nlohmann::json& target);
std::string pointer_to(const nlohmann::ordered_json& root, const nlohmann::ordered_json& target);

// A value together with the document it is in. Built from a bare value it
// knows of no repeated members. The document must outlive its nodes.
template <typename Json>
class BasicNode {
 public:
  BasicNode(const Json& value) : value_(&value) {}  // NOLINT: a bare value is a node
  explicit BasicNode(const BasicDocument<Json>& document)
      : value_(&document.value), root_(&document.value), duplicates_(&document.duplicates) {}

  const Json& value() const { return *value_; }
  const Json* operator->() const { return value_; }
  const Json& operator*() const { return *value_; }

  // The member `key` of an object, if the object has one.
  std::optional<BasicNode> member(std::string_view key) const {
    if (!value_->is_object()) return std::nullopt;
    auto it = value_->find(std::string(key));
    if (it == value_->end()) return std::nullopt;
    return child(*it);
  }
  // Element `index` of an array (which must exist).
  BasicNode element(std::size_t index) const { return child(value_->at(index)); }

  // The children of an array (`Named` false: its elements) or of an object
  // (`Named` true: its members, each with its name), made one at a time; none
  // for anything else.
  template <bool Named>
  class Children {
   public:
    class iterator {
     public:
      using value_type =
          std::conditional_t<Named, std::pair<const std::string&, BasicNode>, BasicNode>;
      using difference_type = std::ptrdiff_t;
      iterator() = default;
      iterator(const BasicNode* parent, typename Json::const_iterator at)
          : parent_(parent), at_(at) {}
      value_type operator*() const {
        if constexpr (Named) {
          return {at_.key(), parent_->child(*at_)};
        } else {
          return parent_->child(*at_);
        }
      }
      iterator& operator++() {
        ++at_;
        return *this;
      }
      iterator operator++(int) {
        auto out = *this;
        ++at_;
        return out;
      }
      bool operator==(const iterator& other) const { return at_ == other.at_; }

     private:
      const BasicNode* parent_ = nullptr;
      typename Json::const_iterator at_;
    };
    explicit Children(const BasicNode& parent) : parent_(parent) {}
    // Anything else has no children: both ends are the same.
    iterator begin() const {
      const bool holds = Named ? parent_->is_object() : parent_->is_array();
      return {&parent_, holds ? parent_->cbegin() : parent_->cend()};
    }
    iterator end() const { return {&parent_, parent_->cend()}; }

   private:
    BasicNode parent_;
  };
  using Elements = Children<false>;
  using Members = Children<true>;
  Elements elements() const { return Elements(*this); }
  Members members() const { return Members(*this); }

  // Where the value is in its document, as a JSON pointer ("" for a bare
  // value). Found by a walk of the document, as when a reader reports a fault.
  std::string pointer() const { return root_ ? pointer_to(*root_, *value_) : std::string(); }

  // The first of `listed` this object had twice, if any.
  std::optional<std::string> duplicated_member(std::span<const std::string_view> listed) const {
    if (duplicates_ == nullptr || !value_->is_object()) return std::nullopt;
    const auto* repeated =
        duplicates_->of(value_->template get_ptr<const typename Json::object_t*>());
    if (repeated == nullptr) return std::nullopt;
    for (const auto& name : *repeated) {
      for (auto l : listed) {
        if (name == l) return std::string(l);
      }
    }
    return std::nullopt;
  }

 private:
  BasicNode child(const Json& value) const {
    BasicNode out(value);
    out.root_ = root_;
    out.duplicates_ = duplicates_;
    return out;
  }

  const Json* value_;
  const Json* root_ = nullptr;
  const Duplicates* duplicates_ = nullptr;
};
using Node = BasicNode<nlohmann::json>;
using OrderedNode = BasicNode<nlohmann::ordered_json>;

// Line and column (both from 1) of the last character of the value at
// `pointer` in `text`, which must be valid JSON; none when there is no such value.
struct Position {
  std::size_t line = 0;
  std::size_t column = 0;
};
[[nodiscard]] std::optional<Position> end_of_value(std::string_view text, std::string_view pointer);

// " at line L column C" for the value at `pointer`, or nothing when it is not found.
std::string position_suffix(std::string_view text, std::string_view pointer);

// Reader messages, in the wording the records' rules use.
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
std::string invalid_type(const nlohmann::json& found, std::string_view expected);
std::string invalid_length(std::size_t got, std::string_view expected);

// --- record fields: a member is absent when its node is none; null counts as
// absent for optional fields -------------------------------------------------

template <typename Json>
using Member = std::optional<BasicNode<Json>>;

template <typename Json>
[[nodiscard]] std::expected<std::string, std::string> required_text(const Member<Json>& v,
                                                                    std::string_view key) {
  if (!v) return std::unexpected(missing_field(key));
  if (!(*v)->is_string()) return std::unexpected(invalid_type(**v, "a string"));
  return (*v)->template get<std::string>();
}

template <typename Json>
[[nodiscard]] std::expected<std::optional<std::string>, std::string> optional_text(
    const Member<Json>& v) {
  if (!v || (*v)->is_null()) return std::optional<std::string>{};
  if (!(*v)->is_string()) return std::unexpected(invalid_type(**v, "a string"));
  return std::optional<std::string>((*v)->template get<std::string>());
}

template <typename Json>
[[nodiscard]] std::expected<bool, std::string> required_bool(const Member<Json>& v,
                                                             std::string_view key) {
  if (!v) return std::unexpected(missing_field(key));
  if (!(*v)->is_boolean()) return std::unexpected(invalid_type(**v, "a boolean"));
  return (*v)->template get<bool>();
}

// An unsigned integer no larger than `max`: no fraction, exponent, sign or quotes.
template <typename Json>
[[nodiscard]] std::expected<std::uint64_t, std::string> read_unsigned(const Member<Json>& v,
                                                                      std::string_view key,
                                                                      std::uint64_t max,
                                                                      std::string_view type_name) {
  if (!v) return std::unexpected(missing_field(key));
  std::uint64_t n = 0;
  if ((*v)->is_number_unsigned()) {
    n = (*v)->template get<std::uint64_t>();
  } else if ((*v)->is_number_integer()) {
    auto s = (*v)->template get<std::int64_t>();
    if (s < 0)
      return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", s, type_name));
    n = static_cast<std::uint64_t>(s);
  } else {
    return std::unexpected(invalid_type(**v, type_name));
  }
  if (n > max)
    return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", n, type_name));
  return n;
}

template <typename Json>
[[nodiscard]] std::expected<std::uint64_t, std::string> required_u64(const Member<Json>& v,
                                                                     std::string_view key) {
  return read_unsigned(v, key, UINT64_MAX, "u64");
}

template <typename Json>
[[nodiscard]] std::expected<std::optional<std::uint64_t>, std::string> optional_u64(
    const Member<Json>& v) {
  if (!v || (*v)->is_null()) return std::optional<std::uint64_t>{};
  return std::optional<std::uint64_t>(TRY(required_u64(v, {})));
}

// The listed members of an object record, by name; one given twice is refused.
template <typename Json>
[[nodiscard]] std::expected<std::vector<Member<Json>>, std::string> object_members(
    const BasicNode<Json>& object, std::span<const std::string_view> keys) {
  if (auto dup = object.duplicated_member(keys)) return std::unexpected(duplicate_field(*dup));
  std::vector<Member<Json>> slots;
  slots.reserve(keys.size());
  for (auto key : keys) slots.push_back(object.member(key));
  return slots;
}

// The listed members of a record in either of its two forms: an object (by
// name, see object_members) or an array of exactly as many values (by position).
template <typename Json>
[[nodiscard]] std::expected<std::vector<Member<Json>>, std::string> record_members(
    const BasicNode<Json>& record, std::span<const std::string_view> keys,
    std::string_view record_name) {
  if (record->is_object()) return object_members(record, keys);
  if (record->is_array()) {
    const std::size_t n = keys.size();
    const std::string expectation = fmt::format("struct {} with {} elements", record_name, n);
    if (record->size() < n) return std::unexpected(invalid_length(record->size(), expectation));
    if (record->size() > n) {
      return std::unexpected(fmt::format("trailing characters: invalid length {}, expected {}",
                                         record->size(), expectation));
    }
    std::vector<Member<Json>> slots;
    slots.reserve(n);
    for (std::size_t i = 0; i < n; ++i) slots.push_back(record.element(i));
    return slots;
  }
  return std::unexpected(invalid_type(*record, fmt::format("struct {}", record_name)));
}

}  // namespace kv_launcher_lib::base::json
