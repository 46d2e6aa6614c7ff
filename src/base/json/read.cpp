#include "base/json/read.hpp"

#include <cstdint>

#include <fmt/format.h>

#include "base/try.hpp"

namespace kv_launcher_lib::base::json {
namespace {

// Hands `on` every character outside strings (a string's opening quote
// included) until `on` answers false.
template <typename On>
void outside_strings(std::string_view text, On on) {
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') in_string = true;
    if (!on(c)) return;
  }
}

}  // namespace

std::size_t nesting_depth(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  outside_strings(text, [&](char c) {
    switch (c) {
      case '[':
      case '{':
        if (++depth > deepest) {
          deepest = depth;
          if (deepest > limit) return false;
        }
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default: break;
    }
    return true;
  });
  return deepest;
}

std::expected<Document, std::string> parse(std::string_view text) {
  if (nesting_depth(text, MAX_DEPTH) > MAX_DEPTH)
    return std::unexpected(fmt::format("nested deeper than {} levels", MAX_DEPTH));
  Document document;
  try {
    document.value = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  return document;
}

std::string missing_field(std::string_view key) {
  return fmt::format("missing field `{}`", key);
}

std::string duplicate_field(std::string_view key) {
  return fmt::format("duplicate field `{}`", key);
}

namespace {

// How a reader names a value it did not expect.
struct Found {
  enum class Kind { Null, Boolean, Integer, Float, String, Array, Object, Other } kind;
  std::string shown;  // the value itself, for scalars
};

std::string invalid_type_of(const Found& found, std::string_view expected) {
  std::string kind;
  switch (found.kind) {
    case Found::Kind::Null: kind = "null"; break;
    case Found::Kind::Boolean: kind = fmt::format("boolean `{}`", found.shown); break;
    case Found::Kind::String: kind = fmt::format("string \"{}\"", found.shown); break;
    case Found::Kind::Integer: kind = fmt::format("integer `{}`", found.shown); break;
    case Found::Kind::Float: kind = fmt::format("floating point `{}`", found.shown); break;
    case Found::Kind::Array: kind = "a sequence"; break;
    case Found::Kind::Object: kind = "a map"; break;
    case Found::Kind::Other: kind = "a value"; break;
  }
  return fmt::format("invalid type: {}, expected {}", kind, expected);
}

}  // namespace

std::string invalid_type(const nlohmann::json& found, std::string_view expected) {
  using K = Found::Kind;
  switch (found.type()) {
    case nlohmann::json::value_t::null: return invalid_type_of({K::Null, {}}, expected);
    case nlohmann::json::value_t::boolean:
      return invalid_type_of({K::Boolean, fmt::format("{}", found.get<bool>())}, expected);
    case nlohmann::json::value_t::string:
      return invalid_type_of({K::String, found.get<std::string>()}, expected);
    case nlohmann::json::value_t::number_integer:
      return invalid_type_of({K::Integer, fmt::format("{}", found.get<long long>())}, expected);
    case nlohmann::json::value_t::number_unsigned:
      return invalid_type_of({K::Integer, fmt::format("{}", found.get<unsigned long long>())},
                             expected);
    case nlohmann::json::value_t::number_float:
      return invalid_type_of({K::Float, fmt::format("{}", found.get<double>())}, expected);
    case nlohmann::json::value_t::array: return invalid_type_of({K::Array, {}}, expected);
    case nlohmann::json::value_t::object: return invalid_type_of({K::Object, {}}, expected);
    default: return invalid_type_of({K::Other, {}}, expected);
  }
}

std::string invalid_type(const Node& found, std::string_view expected) {
  using K = Found::Kind;
  switch (found.kind()) {
    case Node::Kind::Null: return invalid_type_of({K::Null, {}}, expected);
    case Node::Kind::Boolean:
      return invalid_type_of({K::Boolean, fmt::format("{}", found.boolean())}, expected);
    case Node::Kind::String: return invalid_type_of({K::String, found.text()}, expected);
    case Node::Kind::Integer:
      return invalid_type_of({K::Integer, fmt::format("{}", found.integer_value())}, expected);
    case Node::Kind::Unsigned:
      return invalid_type_of({K::Integer, fmt::format("{}", found.unsigned_value())}, expected);
    case Node::Kind::Float:
      return invalid_type_of({K::Float, fmt::format("{}", found.float_value())}, expected);
    case Node::Kind::Array: return invalid_type_of({K::Array, {}}, expected);
    case Node::Kind::Object: return invalid_type_of({K::Object, {}}, expected);
  }
  return invalid_type_of({K::Other, {}}, expected);
}

std::string invalid_length(std::size_t got, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", got, expected);
}

std::expected<std::string, std::string> required_text(const Member& v, std::string_view key) {
  if (!v) return std::unexpected(missing_field(key));
  if (!v->is_string()) return std::unexpected(invalid_type(*v, "a string"));
  return v->text();
}

std::expected<std::optional<std::string>, std::string> optional_text(const Member& v) {
  if (!v || v->is_null()) return std::optional<std::string>{};
  if (!v->is_string()) return std::unexpected(invalid_type(*v, "a string"));
  return std::optional<std::string>(v->text());
}

std::expected<bool, std::string> required_bool(const Member& v, std::string_view key) {
  if (!v) return std::unexpected(missing_field(key));
  if (!v->is_boolean()) return std::unexpected(invalid_type(*v, "a boolean"));
  return v->boolean();
}

std::expected<std::uint64_t, std::string> read_unsigned(const Member& v, std::string_view key,
                                                        std::uint64_t max,
                                                        std::string_view type_name) {
  if (!v) return std::unexpected(missing_field(key));
  std::uint64_t n = 0;
  if (v->is_number_unsigned()) {
    n = v->unsigned_value();
  } else if (v->is_number_integer()) {
    const std::int64_t s = v->integer_value();  // "-0" reads as a signed zero
    if (s < 0)
      return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", s, type_name));
    n = static_cast<std::uint64_t>(s);
  } else {
    return std::unexpected(invalid_type(*v, type_name));
  }
  if (n > max)
    return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", n, type_name));
  return n;
}

std::expected<std::uint64_t, std::string> required_u64(const Member& v, std::string_view key) {
  return read_unsigned(v, key, UINT64_MAX, "u64");
}

std::expected<std::optional<std::uint64_t>, std::string> optional_u64(const Member& v) {
  if (!v || v->is_null()) return std::optional<std::uint64_t>{};
  return std::optional<std::uint64_t>(TRY(required_u64(v, {})));
}

std::expected<std::vector<Member>, std::string> object_members(
    const Node& object, std::span<const std::string_view> keys) {
  if (auto dup = object.duplicated_member(keys)) return std::unexpected(duplicate_field(*dup));
  return object.members_named(keys);
}

std::expected<std::vector<Member>, std::string> record_members(
    const Node& record, std::span<const std::string_view> keys, std::string_view record_name) {
  if (record.is_object()) return object_members(record, keys);
  if (record.is_array()) {
    const std::size_t n = keys.size();
    const std::string expectation = fmt::format("struct {} with {} elements", record_name, n);
    // Counted no further than one past what the record needs.
    std::vector<Member> slots;
    slots.reserve(n);
    std::size_t count = 0;
    for (const Node element : record.elements()) {
      if (++count > n) break;
      slots.emplace_back(element);
    }
    if (count < n) return std::unexpected(invalid_length(count, expectation));
    if (count > n) {
      return std::unexpected(fmt::format("trailing characters: invalid length {}, expected {}",
                                         record.size(), expectation));
    }
    return slots;
  }
  return std::unexpected(invalid_type(record, fmt::format("struct {}", record_name)));
}

std::string position_suffix(const Node& value) {
  const Node::Position p = value.position();
  return fmt::format(" at line {} column {}", p.line, p.column);
}

}  // namespace kv_launcher_lib::base::json
