#include "base/json/read.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <unordered_set>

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

// Below this many members an object is searched member by member.
constexpr std::size_t INDEXED_FROM = 16;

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

// How many values the containers of `text` hold, for those holding at least
// INDEXED_FROM: (the how-manieth container opened, its count), in text order.
// One pass, as deep as the text nests (already bounded). Only values that begin
// count, so a text that is not JSON never claims more than a valid one of its
// length; the parse refuses it anyway.
std::vector<std::pair<std::size_t, std::size_t>> container_sizes(std::string_view text) {
  struct Open {
    std::size_t ordinal;
    std::size_t count = 0;
    bool expecting = true;
  };
  std::vector<std::pair<std::size_t, std::size_t>> sizes;
  std::vector<Open> open;
  std::size_t opened = 0;
  outside_strings(text, [&](char c) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') return true;
    if (c == ']' || c == '}') {
      if (open.empty()) return true;
      if (open.back().count >= INDEXED_FROM)
        sizes.emplace_back(open.back().ordinal, open.back().count);
      open.pop_back();
      return true;
    }
    if (c == ',') {
      if (!open.empty()) open.back().expecting = true;
      return true;
    }
    if (!open.empty() && open.back().expecting) {
      ++open.back().count;
      open.back().expecting = false;
    }
    if (c == '[' || c == '{') open.push_back({opened++});
    return true;
  });
  std::sort(sizes.begin(), sizes.end());
  return sizes;
}

// Positions of an ordered object's members, found by a hash of their names
// (open addressing; a slot holds position + 1, 0 when free).
class MemberIndex {
 public:
  template <typename Members>
  std::optional<std::size_t> find(const Members& members, std::string_view name) const {
    if (slots_.empty()) return std::nullopt;
    for (std::size_t i = slot_of(name);; i = (i + 1) & (slots_.size() - 1)) {
      if (slots_[i] == 0) return std::nullopt;
      if (members[slots_[i] - 1].first == name) return slots_[i] - 1;
    }
  }
  // Takes in the last of `members`.
  template <typename Members>
  void add_last(const Members& members) {
    if (members.size() * 2 > slots_.size()) {
      std::vector<std::size_t> grown(std::max<std::size_t>(64, slots_.size() * 2), 0);
      slots_.swap(grown);
      for (std::size_t p = 0; p < members.size(); ++p) place(members[p].first, p);
      return;
    }
    place(members.back().first, members.size() - 1);
  }

 private:
  std::size_t slot_of(std::string_view name) const {
    return std::hash<std::string_view>{}(name) & (slots_.size() - 1);
  }
  void place(std::string_view name, std::size_t position) {
    std::size_t i = slot_of(name);
    while (slots_[i] != 0) i = (i + 1) & (slots_.size() - 1);
    slots_[i] = position + 1;
  }
  std::vector<std::size_t> slots_;
};

// Builds a document from the parser's events. Members go straight into their
// object: a plain object finds a repeat by its own lookup, an ordered one by
// its member index; containers known to be large are sized once.
template <typename Json>
class Builder {
 public:
  using number_integer_t = typename Json::number_integer_t;
  using number_unsigned_t = typename Json::number_unsigned_t;
  using number_float_t = typename Json::number_float_t;
  using string_t = typename Json::string_t;
  using binary_t = typename Json::binary_t;
  using object_t = typename Json::object_t;
  using array_t = typename Json::array_t;
  static constexpr bool ORDERED = std::is_same_v<Json, nlohmann::ordered_json>;

  Builder(BasicDocument<Json>& document, std::string_view text)
      : document_(document), sizes_(container_sizes(text)) {}

  const std::optional<std::string>& error() const { return error_; }

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool v) { return put(Json(v)); }
  bool number_integer(number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t& /*text*/) { return put(Json(v)); }
  bool string(string_t& v) { return put(Json(std::move(v))); }
  bool binary(binary_t& v) { return put(Json(std::move(v))); }

  bool start_object(std::size_t /*elements*/) { return open(Json::value_t::object); }
  bool start_array(std::size_t /*elements*/) { return open(Json::value_t::array); }

  bool key(string_t& name) {
    Frame& frame = open_.back();
    auto& object = *frame.container->template get_ptr<object_t*>();
    std::optional<std::size_t> repeat;  // where the earlier member is held
    if constexpr (ORDERED) {
      // The members as the vector they are kept in.
      auto& members = static_cast<typename object_t::Container&>(object);
      std::optional<std::size_t> found;
      if (members.size() < INDEXED_FROM) {
        for (std::size_t p = 0; p < members.size(); ++p) {
          if (members[p].first == name) {
            found = p;
            break;
          }
        }
      } else {
        found = frame.index.find(members, name);
      }
      if (!found) {
        members.emplace_back(std::move(name), Json());
        if (members.size() >= INDEXED_FROM) frame.index.add_last(members);
      }
      repeat = found;
      const std::size_t at = found.value_or(members.size() - 1);
      frame.pending = &members[at].second;
      frame.key = &members[at].first;
    } else {
      auto [it, inserted] = object.try_emplace(std::move(name));
      frame.pending = &it->second;
      frame.key = &it->first;
      if (!inserted) repeat = reinterpret_cast<std::uintptr_t>(&it->first);
    }
    if (repeat && frame.reported.insert(*repeat).second) frame.repeated.push_back(*frame.key);
    return true;
  }

  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t /*position*/, const std::string& /*last_token*/,
                   const nlohmann::json::exception& e) {
    error_ = e.what();
    return false;
  }

 private:
  // One open object or array. Its path is made only when a repeat below it
  // needs it; until then a level only knows its own step.
  struct Frame {
    Json* container;
    const std::string* step_name = nullptr;  // in an object: the name it is under
    std::size_t step_index = 0;              // in an array: its position
    bool root = false;
    Json* pending = nullptr;  // where the value after a name goes
    const std::string* key = nullptr;
    MemberIndex index;
    std::unordered_set<std::size_t> reported;
    std::vector<std::string> repeated;
    std::optional<std::size_t> path;
  };

  // Places a finished or just opened value; where it went, or none for the root.
  Json* place(Json value) {
    if (open_.empty()) {
      document_.value = std::move(value);
      return &document_.value;
    }
    Frame& parent = open_.back();
    if (parent.container->is_array()) {
      auto& array = *parent.container->template get_ptr<array_t*>();
      array.push_back(std::move(value));
      return &array.back();
    }
    *parent.pending = std::move(value);
    return parent.pending;
  }
  bool put(Json value) {
    place(std::move(value));
    return true;
  }

  bool open(typename Json::value_t type) {
    Frame frame;
    if (open_.empty()) {
      frame.root = true;
    } else if (open_.back().container->is_array()) {
      frame.step_index = open_.back().container->size();
    } else {
      frame.step_name = open_.back().key;
    }
    frame.container = place(Json(type));
    // Containers are opened in text order, as container_sizes counted them.
    const std::size_t ordinal = opened_++;
    while (next_size_ < sizes_.size() && sizes_[next_size_].first < ordinal) ++next_size_;
    if (next_size_ < sizes_.size() && sizes_[next_size_].first == ordinal) {
      const std::size_t count = sizes_[next_size_].second;
      if (type == Json::value_t::array) {
        frame.container->template get_ptr<array_t*>()->reserve(count);
      } else if constexpr (ORDERED) {
        frame.container->template get_ptr<object_t*>()->reserve(count);
      }
    }
    open_.push_back(std::move(frame));
    return true;
  }

  bool close() {
    Frame& frame = open_.back();
    if (!frame.repeated.empty()) {
      document_.duplicates.add(frame.container->template get_ptr<const object_t*>(),
                               path_of(open_.size() - 1), std::move(frame.repeated));
    }
    open_.pop_back();
    return true;
  }

  std::size_t path_of(std::size_t level) {
    Frame& frame = open_[level];
    if (frame.path) return *frame.path;
    std::optional<std::size_t> parent;
    std::string step;
    if (!frame.root) {
      parent = path_of(level - 1);
      if (frame.step_name) {
        append_step(step, *frame.step_name);
      } else {
        append_step(step, std::to_string(frame.step_index));
      }
    }
    frame.path = document_.duplicates.add_path(parent, std::move(step));
    return *frame.path;
  }

  BasicDocument<Json>& document_;
  std::vector<std::pair<std::size_t, std::size_t>> sizes_;
  std::size_t next_size_ = 0;
  std::size_t opened_ = 0;
  std::vector<Frame> open_;
  std::optional<std::string> error_;
};

template <typename Json>
std::expected<BasicDocument<Json>, std::string> parse_noting_duplicates(std::string_view text) {
  if (nesting_depth(text, MAX_DEPTH) > MAX_DEPTH)
    return std::unexpected(fmt::format("nested deeper than {} levels", MAX_DEPTH));
  BasicDocument<Json> document;
  {
    Builder<Json> builder(document, text);
    try {
      Json::sax_parse(text.begin(), text.end(), &builder);
    } catch (const nlohmann::json::exception& e) {
      return std::unexpected(std::string(e.what()));
    }
    if (builder.error()) return std::unexpected(*builder.error());
  }
  return document;
}

// Depth-first search for `target` below `value`, adding the steps to `pointer`.
template <typename Json>
bool find_path(const Json& value, const Json& target, std::string& pointer) {
  if (&value == &target) return true;
  const std::size_t mark = pointer.size();
  if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i) {
      append_step(pointer, std::to_string(i));
      if (find_path(value[i], target, pointer)) return true;
      pointer.resize(mark);
    }
  } else if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      append_step(pointer, it.key());
      if (find_path(*it, target, pointer)) return true;
      pointer.resize(mark);
    }
  }
  return false;
}

template <typename Json>
std::string pointer_in(const Json& root, const Json& target) {
  std::string pointer;
  if (!find_path(root, target, pointer)) return {};
  return pointer;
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

const std::vector<std::string>* Duplicates::of(const void* members) const {
  auto it = by_members_.find(members);
  return it == by_members_.end() ? nullptr : &entries_[it->second].names;
}

std::map<std::string, std::vector<std::string>> Duplicates::by_pointer() const {
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& entry : entries_) {
    std::vector<const std::string*> steps;
    for (std::optional<std::size_t> p = entry.path; p; p = paths_[*p].parent)
      steps.push_back(&paths_[*p].step);
    std::string pointer;
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) pointer += **it;
    out.emplace(std::move(pointer), entry.names);
  }
  return out;
}

std::size_t Duplicates::add_path(std::optional<std::size_t> parent, std::string step) {
  paths_.push_back({parent, std::move(step)});
  return paths_.size() - 1;
}

void Duplicates::add(const void* members, std::size_t path, std::vector<std::string> names) {
  by_members_.emplace(members, entries_.size());
  entries_.push_back({path, std::move(names)});
}

std::string pointer_to(const nlohmann::json& root, const nlohmann::json& target) {
  return pointer_in(root, target);
}

std::string pointer_to(const nlohmann::ordered_json& root, const nlohmann::ordered_json& target) {
  return pointer_in(root, target);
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
