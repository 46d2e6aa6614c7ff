#include "base/json/read.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "base/try.hpp"

namespace kv_launcher_lib::base::json {
namespace {

using Pointer = nlohmann::json::json_pointer;

// One open object or array while parsing.
struct Frame {
  Pointer at;
  bool array = false;
  std::size_t next_index = 0;
  std::string key;
  std::set<std::string> seen;
  std::vector<std::string> repeated;
};

}  // namespace

std::expected<Document, std::string> parse(std::string_view text) {
  Document document;
  std::vector<Frame> open;
  // Where the value that starts now sits in the document.
  auto next_pointer = [&]() -> Pointer {
    if (open.empty()) return Pointer{};
    Frame& parent = open.back();
    return parent.array ? parent.at / parent.next_index++ : parent.at / parent.key;
  };
  auto callback = [&](int /*depth*/, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using E = nlohmann::json::parse_event_t;
    switch (event) {
      case E::object_start:
      case E::array_start: {
        Frame frame;
        frame.at = next_pointer();
        frame.array = event == E::array_start;
        open.push_back(std::move(frame));
        break;
      }
      case E::key: {
        Frame& frame = open.back();
        frame.key = parsed.get<std::string>();
        if (!frame.seen.insert(frame.key).second &&
            std::find(frame.repeated.begin(), frame.repeated.end(), frame.key) == frame.repeated.end()) {
          frame.repeated.push_back(frame.key);
        }
        break;
      }
      case E::value:
        if (!open.empty() && open.back().array) ++open.back().next_index;
        break;
      case E::object_end:
        if (!open.back().repeated.empty()) {
          document.duplicates.emplace(open.back().at.to_string(), std::move(open.back().repeated));
        }
        open.pop_back();
        break;
      case E::array_end:
        open.pop_back();
        break;
    }
    return true;
  };
  try {
    document.value = nlohmann::json::parse(text.begin(), text.end(), callback);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  return document;
}

std::optional<Node> Node::member(std::string_view key) const {
  if (!value_->is_object()) return std::nullopt;
  auto it = value_->find(std::string(key));
  if (it == value_->end()) return std::nullopt;
  return Node(&*it, duplicates_, duplicates_ ? (Pointer(pointer_) / std::string(key)).to_string() : std::string());
}

Node Node::element(std::size_t index) const {
  return Node(&value_->at(index), duplicates_,
              duplicates_ ? (Pointer(pointer_) / index).to_string() : std::string());
}

std::vector<std::pair<std::string, Node>> Node::members() const {
  std::vector<std::pair<std::string, Node>> out;
  if (!value_->is_object()) return out;
  for (auto it = value_->begin(); it != value_->end(); ++it) {
    out.emplace_back(it.key(), Node(&*it, duplicates_,
                                    duplicates_ ? (Pointer(pointer_) / it.key()).to_string() : std::string()));
  }
  return out;
}

std::vector<Node> Node::elements() const {
  std::vector<Node> out;
  if (!value_->is_array()) return out;
  for (std::size_t i = 0; i < value_->size(); ++i) out.push_back(element(i));
  return out;
}

std::optional<std::string> Node::duplicated_member(std::span<const std::string_view> listed) const {
  if (duplicates_ == nullptr) return std::nullopt;
  auto it = duplicates_->find(pointer_);
  if (it == duplicates_->end()) return std::nullopt;
  for (const auto& repeated : it->second) {
    for (auto l : listed) {
      if (repeated == l) return std::string(l);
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

std::expected<std::string, std::string> required_text(const std::optional<Node>& v, std::string_view key) {
  if (!v) return std::unexpected(missing_field(key));
  if (!(*v)->is_string()) return std::unexpected(invalid_type(**v, "a string"));
  return (*v)->get<std::string>();
}

std::expected<std::optional<std::string>, std::string> optional_text(const std::optional<Node>& v) {
  if (!v || (*v)->is_null()) return std::optional<std::string>{};
  if (!(*v)->is_string()) return std::unexpected(invalid_type(**v, "a string"));
  return std::optional<std::string>((*v)->get<std::string>());
}

std::expected<bool, std::string> required_bool(const std::optional<Node>& v, std::string_view key) {
  if (!v) return std::unexpected(missing_field(key));
  if (!(*v)->is_boolean()) return std::unexpected(invalid_type(**v, "a boolean"));
  return (*v)->get<bool>();
}

std::expected<std::uint64_t, std::string> required_u64(const std::optional<Node>& v, std::string_view key) {
  if (!v) return std::unexpected(missing_field(key));
  if ((*v)->is_number_unsigned()) return (*v)->get<std::uint64_t>();
  if ((*v)->is_number_integer()) {
    const long long n = (*v)->get<long long>();
    if (n < 0) return std::unexpected(fmt::format("invalid value: integer `{}`, expected u64", n));
    return static_cast<std::uint64_t>(n);
  }
  return std::unexpected(invalid_type(**v, "u64"));
}

std::expected<std::optional<std::uint64_t>, std::string> optional_u64(const std::optional<Node>& v) {
  if (!v || (*v)->is_null()) return std::optional<std::uint64_t>{};
  return std::optional<std::uint64_t>(TRY(required_u64(v, {})));
}

std::expected<std::vector<std::optional<Node>>, std::string> object_members(const Node& object,
                                                                            std::span<const std::string_view> keys) {
  if (auto dup = object.duplicated_member(keys)) return std::unexpected(duplicate_field(*dup));
  std::vector<std::optional<Node>> slots;
  slots.reserve(keys.size());
  for (auto key : keys) slots.push_back(object.member(key));
  return slots;
}

std::expected<std::vector<std::optional<Node>>, std::string> record_members(const Node& record,
                                                                            std::span<const std::string_view> keys,
                                                                            std::string_view record_name) {
  if (record->is_object()) return object_members(record, keys);
  if (record->is_array()) {
    const std::size_t n = keys.size();
    const std::string expectation = fmt::format("struct {} with {} elements", record_name, n);
    if (record->size() < n) return std::unexpected(invalid_length(record->size(), expectation));
    if (record->size() > n) {
      return std::unexpected(fmt::format("trailing characters: invalid length {}, expected {}", record->size(), expectation));
    }
    std::vector<std::optional<Node>> slots;
    slots.reserve(n);
    for (std::size_t i = 0; i < n; ++i) slots.push_back(record.element(i));
    return slots;
  }
  return std::unexpected(invalid_type(*record, fmt::format("struct {}", record_name)));
}

}  // namespace kv_launcher_lib::base::json
