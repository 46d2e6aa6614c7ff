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

namespace {

std::vector<std::string> pointer_tokens(std::string_view pointer) {
  std::vector<std::string> out;
  if (pointer.empty()) return out;
  std::size_t start = 1;
  while (true) {
    auto end = pointer.find('/', start);
    std::string token(pointer.substr(
        start, end == std::string_view::npos ? std::string_view::npos : end - start));
    std::string unescaped;
    for (std::size_t i = 0; i < token.size(); ++i) {
      if (token[i] == '~' && i + 1 < token.size()) {
        unescaped.push_back(token[i + 1] == '1' ? '/' : '~');
        ++i;
      } else {
        unescaped.push_back(token[i]);
      }
    }
    out.push_back(std::move(unescaped));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

// Walks valid JSON without building it, keeping the path of the value being
// read; iterative, so nesting depth costs no stack.
class PositionScanner {
 public:
  PositionScanner(std::string_view text, std::vector<std::string> target)
      : text_(text), target_(std::move(target)) {}

  std::optional<Position> run() {
    struct Frame {
      bool object;
      std::size_t index = 0;
      std::string key;
      bool on_path;  // this container's own path is a start of the target's
    };
    std::vector<Frame> stack;
    // Whether the value about to start is at `depth` tokens of the target's path.
    auto next_on_path = [&](std::size_t depth) {
      if (stack.empty()) return true;
      const Frame& f = stack.back();
      if (!f.on_path || stack.size() > depth) return false;
      const std::string& token = target_[stack.size() - 1];
      return f.object ? f.key == token : std::to_string(f.index) == token;
    };
    std::optional<std::size_t> watching;  // the stack depth of the target container
    for (;;) {
      skip_space();
      if (pos_ >= text_.size()) return std::nullopt;
      const bool target_here = stack.size() == target_.size() && next_on_path(target_.size());
      const char c = text_[pos_];
      bool value_done = true;
      if (c == '{' || c == '[') {
        const bool on_path = next_on_path(target_.size());
        consume();
        stack.push_back({c == '{', 0, {}, on_path});
        if (target_here) watching = stack.size();
        skip_space();
        if (pos_ < text_.size() && text_[pos_] == (c == '{' ? '}' : ']')) {
          consume();
          stack.pop_back();
          if (target_here) return here();
        } else {
          value_done = false;
          if (c == '{' && !read_key(stack.back().key)) return std::nullopt;
        }
      } else {
        if (c == '"') {
          if (!skip_string()) return std::nullopt;
        } else {
          while (pos_ < text_.size() && is_scalar_char(text_[pos_])) consume();
        }
        if (target_here) return here();
      }
      // After a value: a comma leads to the next member or element, closing
      // brackets end containers (possibly the target).
      while (value_done) {
        skip_space();
        if (pos_ >= text_.size() || stack.empty()) return std::nullopt;
        const char next = text_[pos_];
        consume();
        if (next == ',') {
          Frame& f = stack.back();
          ++f.index;
          if (f.object && !read_key(f.key)) return std::nullopt;
          value_done = false;
        } else if (next == '}' || next == ']') {
          stack.pop_back();
          if (watching && *watching == stack.size() + 1) return here();
        } else {
          return std::nullopt;
        }
      }
    }
  }

 private:
  static bool is_scalar_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' ||
           c == '-' || c == '.';
  }

  void consume() {
    if (text_[pos_] == '\n') {
      ++line_;
      column_ = 0;
    } else if ((static_cast<unsigned char>(text_[pos_]) & 0xC0) != 0x80) {
      ++column_;  // columns count characters, not the bytes inside one
    }
    ++pos_;
  }
  void skip_space() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\n' || text_[pos_] == '\r'))
      consume();
  }
  bool skip_string() {
    consume();  // opening quote
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      consume();
      if (c == '\\') {
        if (pos_ >= text_.size()) return false;
        consume();
      } else if (c == '"') {
        return true;
      }
    }
    return false;
  }
  // A member's key and its colon; the key's text is kept raw, which matches
  // for the plain keys records use.
  bool read_key(std::string& key) {
    skip_space();
    if (pos_ >= text_.size() || text_[pos_] != '"') return false;
    std::size_t start = pos_ + 1;
    if (!skip_string()) return false;
    key.assign(text_.substr(start, pos_ - start - 1));
    skip_space();
    if (pos_ >= text_.size() || text_[pos_] != ':') return false;
    consume();
    return true;
  }
  Position here() const { return {line_, column_}; }

  std::string_view text_;
  std::vector<std::string> target_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  std::size_t column_ = 0;
};

}  // namespace

std::optional<Position> end_of_value(std::string_view text, std::string_view pointer) {
  return PositionScanner(text, pointer_tokens(pointer)).run();
}

std::string position_suffix(std::string_view text, std::string_view pointer) {
  auto p = end_of_value(text, pointer);
  return p ? fmt::format(" at line {} column {}", p->line, p->column) : std::string();
}

}  // namespace kv_launcher_lib::base::json
