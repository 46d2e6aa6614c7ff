#include "base/json/read.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>

namespace kv_launcher_lib::base::json {
namespace {

// A JSON pointer step: "~" and "/" inside a name are escaped.
void append_step(std::string& pointer, std::string_view name) {
  pointer.push_back('/');
  for (char c : name) {
    if (c == '~') {
      pointer += "~0";
    } else if (c == '/') {
      pointer += "~1";
    } else {
      pointer.push_back(c);
    }
  }
}

// One open object or array while parsing. The path to it is not kept per
// level: all levels share one pointer text, and a level only remembers where
// its own part ends, so what the open levels hold grows with the document,
// not with the square of its depth.
struct Frame {
  std::size_t pointer_end = 0;
  bool array = false;
  std::size_t next_index = 0;
  std::string key;
  std::set<std::string> seen;
  std::vector<std::string> repeated;
};

template <typename Json>
std::expected<BasicDocument<Json>, std::string> parse_noting_duplicates(std::string_view text) {
  if (nesting_depth(text, MAX_DEPTH) > MAX_DEPTH)
    return std::unexpected(fmt::format("nested deeper than {} levels", MAX_DEPTH));
  BasicDocument<Json> document;
  std::vector<Frame> open;
  std::string pointer;  // of the innermost open level
  auto callback = [&](int /*depth*/, nlohmann::json::parse_event_t event, Json& parsed) {
    using E = nlohmann::json::parse_event_t;
    switch (event) {
      case E::object_start:
      case E::array_start: {
        if (!open.empty()) {
          Frame& parent = open.back();
          append_step(pointer, parent.array ? std::to_string(parent.next_index++) : parent.key);
        }
        Frame frame;
        frame.pointer_end = pointer.size();
        frame.array = event == E::array_start;
        open.push_back(std::move(frame));
        break;
      }
      case E::key: {
        Frame& frame = open.back();
        frame.key = parsed.template get<std::string>();
        if (!frame.seen.insert(frame.key).second &&
            std::find(frame.repeated.begin(), frame.repeated.end(), frame.key) ==
                frame.repeated.end()) {
          frame.repeated.push_back(frame.key);
        }
        break;
      }
      case E::value:
        if (!open.empty() && open.back().array) ++open.back().next_index;
        break;
      case E::object_end:
      case E::array_end: {
        Frame& frame = open.back();
        if (!frame.repeated.empty())
          document.duplicates.emplace(pointer, std::move(frame.repeated));
        open.pop_back();
        pointer.resize(open.empty() ? 0 : open.back().pointer_end);
        break;
      }
    }
    return true;
  };
  try {
    document.value = Json::parse(text.begin(), text.end(), callback);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  return document;
}

}  // namespace

std::size_t nesting_depth(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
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
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        if (++depth > deepest) {
          deepest = depth;
          if (deepest > limit) return deepest;
        }
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return deepest;
}

std::expected<Document, std::string> parse(std::string_view text) {
  return parse_noting_duplicates<nlohmann::json>(text);
}

std::expected<OrderedDocument, std::string> parse_ordered(std::string_view text) {
  return parse_noting_duplicates<nlohmann::ordered_json>(text);
}

std::string missing_field(std::string_view key) {
  return fmt::format("missing field `{}`", key);
}

std::string duplicate_field(std::string_view key) {
  return fmt::format("duplicate field `{}`", key);
}

std::string invalid_type(const nlohmann::json& found, std::string_view expected) {
  std::string kind;
  switch (found.type()) {
    case nlohmann::json::value_t::null: kind = "null"; break;
    case nlohmann::json::value_t::boolean:
      kind = fmt::format("boolean `{}`", found.get<bool>());
      break;
    case nlohmann::json::value_t::string:
      kind = fmt::format("string \"{}\"", found.get<std::string>());
      break;
    case nlohmann::json::value_t::number_integer:
      kind = fmt::format("integer `{}`", found.get<long long>());
      break;
    case nlohmann::json::value_t::number_unsigned:
      kind = fmt::format("integer `{}`", found.get<unsigned long long>());
      break;
    case nlohmann::json::value_t::number_float:
      kind = fmt::format("floating point `{}`", found.get<double>());
      break;
    case nlohmann::json::value_t::array: kind = "a sequence"; break;
    case nlohmann::json::value_t::object: kind = "a map"; break;
    default: kind = "a value"; break;
  }
  return fmt::format("invalid type: {}, expected {}", kind, expected);
}

std::string invalid_length(std::size_t got, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", got, expected);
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
