#include "base/json/node.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <span>
#include <utility>
#include <vector>

#include "base/json/read.hpp"
#include "base/json/scan.hpp"
#include "base/json/write.hpp"
#include "base/text/utf8.hpp"

namespace kv_launcher_lib::base::json {
namespace {

// The text is known to be valid JSON from here on: every scan below relies on it.

std::size_t skip_space(std::string_view text, std::size_t p) {
  // Compact text has none: one look settles it.
  if (p < text.size() && static_cast<unsigned char>(text[p]) > ' ') return p;
  while (p < text.size() &&
         (text[p] == ' ' || text[p] == '\t' || text[p] == '\n' || text[p] == '\r'))
    ++p;
  return p;
}

// `p` at a string's opening quote: just past its closing one.
std::size_t end_of_string(std::string_view text, std::size_t p) {
  return past_string(text, p + 1);
}

bool is_scalar_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '+' || c == '-' || c == '.' ||
         c == 'E';
}

// Where large containers end, as found by passing over them once: a reader
// that steps into a container of megabytes would otherwise pass over it again
// for each level it reads (the reply's list, its item, the item's map). Held
// per thread for the checked text last read, known by the number its check
// gave it: a new text may stand where an old one stood.
class KnownEnds {
 public:
  static constexpr std::size_t LARGE = LARGE_CONTAINER;

  std::optional<std::size_t> find(std::uint64_t checked, std::size_t at) const {
    if (checked != checked_) return std::nullopt;
    for (const auto& [start, end] : recent_) {
      if (start == at) return end;
    }
    for (std::size_t i = 0; i < count_; ++i) {
      if (ends_[i].first == at) return ends_[i].second;
    }
    return std::nullopt;
  }
  void remember(std::uint64_t checked, std::size_t at, std::size_t end) {
    reading(checked);
    // Only so many: beyond them a container is passed over again, as before.
    if (count_ < ends_.size()) ends_[count_++] = {at, end};
  }
  // A container of any size just passed over or read through: the reader
  // stepping into it or past it next need not pass over it again.
  void remember_recent(std::uint64_t checked, std::size_t at, std::size_t end) {
    reading(checked);
    recent_[next_recent_] = {at, end};
    next_recent_ = (next_recent_ + 1) % recent_.size();
  }

 private:
  void reading(std::uint64_t checked) {
    if (checked == checked_) return;
    checked_ = checked;
    count_ = 0;
    recent_.fill({std::string_view::npos, 0});
  }

  std::uint64_t checked_ = 0;  // no check gives 0

  std::array<std::pair<std::size_t, std::size_t>, 64> ends_{};
  std::size_t count_ = 0;
  // As many as the levels a record reader steps through at once.
  std::array<std::pair<std::size_t, std::size_t>, 4> recent_ = {{{std::string_view::npos, 0},
                                                                 {std::string_view::npos, 0},
                                                                 {std::string_view::npos, 0},
                                                                 {std::string_view::npos, 0}}};
  std::size_t next_recent_ = 0;
};

KnownEnds& known_ends() {
  thread_local KnownEnds ends;
  return ends;
}

// `p` at a value's first character: just past its last one. Iterative, so
// nesting costs no stack.
std::size_t value_end(std::string_view text, std::size_t p, std::uint64_t checked) {
  const char c = text[p];
  if (c == '"') return end_of_string(text, p);
  if (c != '[' && c != '{') {
    while (p < text.size() && is_scalar_char(text[p])) ++p;
    return p;
  }
  KnownEnds& known = known_ends();
  if (auto end = known.find(checked, p)) return *end;
  // Where each open container started; the checked text nests no deeper than this.
  std::array<std::size_t, MAX_DEPTH + 1> opened;  // NOLINT: written before read
  std::size_t depth = 0;
  while (p < text.size()) {
    switch (text[p]) {
      case '"': p = end_of_string(text, p); continue;
      case '[':
      case '{':
        if (depth > 0) {
          if (auto end = known.find(checked, p)) {
            p = *end;
            continue;
          }
        }
        if (depth < opened.size()) opened[depth] = p;
        ++depth;
        break;
      case ']':
      case '}':
        --depth;
        // The last containers closed are those a reader steps into next.
        if (depth < opened.size()) {
          known.remember_recent(checked, opened[depth], p + 1);
          if (p + 1 - opened[depth] >= KnownEnds::LARGE)
            known.remember(checked, opened[depth], p + 1);
        }
        if (depth == 0) return p + 1;
        break;
      default: break;
    }
    ++p;
  }
  return p;
}

std::uint32_t hex4(std::string_view s) {
  std::uint32_t v = 0;
  std::from_chars(s.data(), s.data() + 4, v, 16);
  return v;
}

// The character an escape stands for, `i` just past its backslash; `i` is
// then past the escape. The checker has already refused bad escapes and
// unpaired surrogates.
char32_t escaped_character(std::string_view raw, std::size_t& i) {
  const char e = raw[i++];
  switch (e) {
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case 'u': {
      std::uint32_t code = hex4(raw.substr(i, 4));
      i += 4;
      if (code >= 0xD800 && code <= 0xDBFF) {
        const std::uint32_t low = hex4(raw.substr(i + 2, 4));
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        i += 6;
      }
      return code;
    }
    default: return static_cast<unsigned char>(e);  // the quote, the backslash and the slash
  }
}

// Where the next backslash in `raw` from `i` stands, or its size. Most texts
// read here are short: byte by byte costs less than a call.
std::size_t next_escape(std::string_view raw, std::size_t i) {
  constexpr std::size_t SHORT = 32;
  if (raw.size() - i >= SHORT) return std::min(raw.find('\\', i), raw.size());
  while (i < raw.size() && raw[i] != '\\') ++i;
  return i;
}

// A string's contents between its quotes, escapes undone.
std::string unescape(std::string_view raw) {
  if (next_escape(raw, 0) == raw.size()) return std::string(raw);
  std::string out;
  out.reserve(raw.size());
  std::size_t i = 0;
  while (i < raw.size()) {
    const std::size_t escape = next_escape(raw, i);
    out.append(raw.substr(i, escape - i));
    if (escape == raw.size()) break;
    i = escape + 1;
    text::append_utf8(out, escaped_character(raw, i));
  }
  return out;
}

// A member's place in a list of members to be ordered by name: the name's
// first eight bytes as one number, and where the member stands in the list.
struct NameKey {
  std::uint64_t head;
  std::size_t index;
};

// Orders `keys` by name, and members of one name by their place. Heads are
// ordered by their bytes in passes that keep the order of places (a radix
// sort: it takes the same steps whatever order the names came in), then each
// run of one head by the whole names, which `name_of(index)` gives.
template <typename NameOf>
void order_by_name(std::span<NameKey> keys, const NameOf& name_of) {
  const auto before = [&](const NameKey& a, const NameKey& b) {
    if (a.head != b.head) return a.head < b.head;
    const std::string_view x = name_of(a.index);
    const std::string_view y = name_of(b.index);
    return x < y || (x == y && a.index < b.index);
  };
  // Replies mostly list their names in order already, and mostly few of them.
  if (std::is_sorted(keys.begin(), keys.end(), before)) return;
  constexpr std::size_t FEW = 64;
  if (keys.size() < FEW) {
    std::sort(keys.begin(), keys.end(), before);
    return;
  }
  std::vector<NameKey> other(keys.size());
  NameKey* from = keys.data();
  NameKey* to = other.data();
  for (unsigned shift = 0; shift < 64; shift += 8) {
    std::array<std::size_t, 256> start{};
    for (std::size_t i = 0; i < keys.size(); ++i) ++start[(from[i].head >> shift) & 0xFF];
    // A byte all heads share orders nothing.
    if (start[(from[0].head >> shift) & 0xFF] == keys.size()) continue;
    std::size_t sum = 0;
    for (std::size_t& at : start) sum += std::exchange(at, sum);
    for (std::size_t i = 0; i < keys.size(); ++i)
      to[start[(from[i].head >> shift) & 0xFF]++] = from[i];
    std::swap(from, to);
  }
  if (from != keys.data()) std::copy(from, from + keys.size(), keys.data());
  for (std::size_t first = 0; first < keys.size();) {
    std::size_t last = first + 1;
    while (last < keys.size() && keys[last].head == keys[first].head) ++last;
    if (last - first > 1) std::sort(keys.begin() + first, keys.begin() + last, before);
    first = last;
  }
}

// A list that keeps its first few items in place and takes the heap only for more.
template <typename T>
class FewOrMany {
 public:
  static constexpr std::size_t FEW = 8;
  void push_back(const T& item) {
    if (size_ < FEW) {
      few_[size_] = item;
    } else {
      if (size_ == FEW) many_.assign(few_.begin(), few_.end());
      many_.push_back(item);
    }
    ++size_;
  }
  std::span<T> items() {
    return size_ <= FEW ? std::span<T>(few_.data(), size_) : std::span<T>(many_);
  }

 private:
  std::array<T, FEW> few_{};
  std::vector<T> many_;
  std::size_t size_ = 0;
};

}  // namespace

std::expected<Node, std::string> check(std::string_view text) {
  // The check's own pass finds where the large containers end, so no reader
  // passes over one of them even once.
  static std::atomic<std::uint64_t> checks{0};
  const std::uint64_t checked = ++checks;
  KnownEnds& known = known_ends();
  const bool well_formed = surely_well_formed(
      text, [&](std::size_t at, std::size_t end) { known.remember(checked, at, end); }, MAX_DEPTH);
  // A text the quick pass accepts holds nothing refused before parsing: no NUL
  // outside its strings, no number a double cannot hold, no deeper nesting.
  if (!well_formed) {
    if (auto refused = refused_before_parsing(text)) return std::unexpected(std::move(*refused));
    if (auto error = syntax_error(text)) return std::unexpected(std::move(*error));
  }
  // The parser skips a byte order mark before the value.
  const std::size_t start = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  return Node(text, skip_space(text, start), true, checked);
}

Node::Kind Node::kind() const {
  switch (text_[at_]) {
    case 'n': return Kind::Null;
    case 't':
    case 'f': return Kind::Boolean;
    case '"': return Kind::String;
    case '[': return Kind::Array;
    case '{': return Kind::Object;
    default: break;
  }
  // A number: whole ones that fit 64 bits keep their sign's kind, as the parser reads them.
  // Only its sign and whole digits are looked at, and no more of those than 64 bits
  // hold: a longer number, or one with a fraction or an exponent, is a float
  // whatever its length, so asking costs the same for a number of any length.
  constexpr std::size_t MOST_DIGITS = 20;
  const bool negative = text_[at_] == '-';
  const std::size_t first = at_ + (negative ? 1 : 0);
  std::size_t end = first;
  while (end < text_.size() && end - first <= MOST_DIGITS && text_[end] >= '0' && text_[end] <= '9')
    ++end;
  if (end - first > MOST_DIGITS) return Kind::Float;
  if (end < text_.size() && (text_[end] == '.' || text_[end] == 'e' || text_[end] == 'E'))
    return Kind::Float;
  // Up to 18 digits fit either way.
  constexpr std::size_t ALWAYS_FITS = 18;
  if (end - first <= ALWAYS_FITS) return negative ? Kind::Integer : Kind::Unsigned;
  const char* from = text_.data() + at_;
  const char* to = text_.data() + end;
  if (negative) {
    std::int64_t v = 0;
    return std::from_chars(from, to, v).ec == std::errc() ? Kind::Integer : Kind::Float;
  }
  std::uint64_t v = 0;
  return std::from_chars(from, to, v).ec == std::errc() ? Kind::Unsigned : Kind::Float;
}

bool Node::boolean() const {
  return text_[at_] == 't';
}

std::string Node::text() const {
  const std::string_view quoted = raw();
  return unescape(quoted.substr(1, quoted.size() - 2));
}

std::uint64_t Node::unsigned_value() const {
  // Digits only: no sign, fraction or exponent in a number of this kind.
  std::uint64_t v = 0;
  for (std::size_t p = at_; p < text_.size() && text_[p] >= '0' && text_[p] <= '9'; ++p)
    v = v * 10 + static_cast<std::uint64_t>(text_[p] - '0');
  return v;
}

std::int64_t Node::integer_value() const {
  const std::string_view number = raw();
  std::int64_t v = 0;
  std::from_chars(number.data(), number.data() + number.size(), v);
  return v;
}

double Node::float_value() const {
  // As the parser reads it.
  const std::string number(raw());
  return std::strtod(number.c_str(), nullptr);
}

std::size_t Node::end() const {
  return end_ != 0 ? end_ : value_end(text_, at_, checked_);
}

std::string_view Node::raw() const {
  return text_.substr(at_, end() - at_);
}

template <typename On>
void Node::each_member(On on) const {
  if (!is_object()) return;
  std::size_t p = skip_space(text_, at_ + 1);
  if (text_[p] == '}') return;
  for (;;) {
    const std::size_t name_end = end_of_string(text_, p);
    const std::string_view name = text_.substr(p + 1, name_end - p - 2);
    p = skip_space(text_, skip_space(text_, name_end) + 1);  // past the colon
    const std::size_t end = value_end(text_, p, checked_);
    if (!on(name, at(p, end))) return;
    p = skip_space(text_, end);
    if (text_[p] == '}') {
      known_ends().remember_recent(checked_, at_, p + 1);
      return;
    }
    p = skip_space(text_, p + 1);  // past the comma
  }
}

std::optional<Node> Node::member(std::string_view key) const {
  std::optional<Node> found;
  each_member([&](std::string_view name, Node value) {
    if (name_is(name, key)) found = value;
    return true;
  });
  return found;
}

Members::Members(const Node& of, std::size_t count) : of_(of), size_(count) {
  // A reader's names are its own, never the text's: more than MOST is a mistake in the reader.
  if (count > MOST) std::abort();
}

void Members::set(std::size_t i, const Node& value) {
  at_[i] = value.at_;
  end_[i] = value.end_;
  found_ |= 1U << i;
}

void Members::push_back(const Node& value) {
  if (size_ == MOST) std::abort();
  set(size_++, value);
}

Members Node::members_named(std::span<const std::string_view> keys,
                            std::optional<std::string>* repeated) const {
  Members found(*this, keys.size());
  const bool refuse = repeated != nullptr && refuse_repeats_;
  each_member([&](std::string_view name, Node value) {
    // Keys differ, so a name is at most one of them.
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (!name_is(name, keys[i])) continue;
      if (refuse && found[i].has_value()) {
        *repeated = std::string(keys[i]);
        return false;
      }
      found.set(i, value);
      break;
    }
    return true;
  });
  return found;
}

Node::Elements Node::elements() const {
  return Elements(*this);
}

Node::Elements::iterator Node::Elements::begin() const {
  if (!array_.is_array()) return end();
  const std::size_t p = skip_space(array_.text_, array_.at_ + 1);
  if (array_.text_[p] == ']') return end();
  return {array_, p};
}

Node::Elements::iterator& Node::Elements::iterator::operator++() {
  const std::string_view text = array_.text_;
  const std::size_t p = skip_space(text, value_end(text, at_, array_.checked_));
  at_ = text[p] == ']' ? std::string_view::npos : skip_space(text, p + 1);
  return *this;
}

std::size_t Node::size() const {
  std::size_t n = 0;
  for (auto it = elements().begin(), end = elements().end(); it != end; ++it) ++n;
  return n;
}

Node Node::element(std::size_t index) const {
  const Elements all = elements();
  auto it = all.begin();
  for (std::size_t i = 0; i < index; ++i) ++it;
  return *it;
}

void Node::each_member_by_name(const std::function<bool(std::string_view, const Node&)>& on) const {
  struct Named {
    std::string_view name;
    std::size_t at;
    std::size_t end;
  };
  FewOrMany<Named> members;
  each_member([&](std::string_view name, Node value) {
    members.push_back({name, value.at_, value.end_});
    return true;
  });
  const std::span<const Named> named = members.items();
  std::vector<std::size_t> order;
  by_name(
      named.size(), [&](std::size_t i) { return named[i].name; }, order);
  for (const std::size_t i : order) {
    if (!on(named[i].name, at(named[i].at, named[i].end))) return;
  }
}

std::vector<std::pair<std::string, Node>> Node::members() const {
  std::vector<std::pair<std::string, Node>> all;
  each_member_by_name([&](std::string_view name, const Node& value) {
    all.emplace_back(unescape(name), value);
    return true;
  });
  return all;
}

Node::Position Node::position() const {
  Position p;
  const std::size_t last = end() - 1;
  for (std::size_t i = 0; i <= last; ++i) {
    if (text_[i] == '\n') {
      ++p.line;
      p.column = 0;
    } else if ((static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80) {
      ++p.column;  // a character's continuation bytes are not columns of their own
    }
  }
  return p;
}

std::optional<std::string> Node::duplicated_member(std::span<const std::string_view> listed) const {
  if (!refuse_repeats_) return std::nullopt;
  std::vector<bool> seen(listed.size(), false);
  std::optional<std::string> repeated;
  each_member([&](std::string_view name, Node) {
    for (std::size_t i = 0; i < listed.size(); ++i) {
      if (!name_is(name, listed[i])) continue;
      if (seen[i]) {
        repeated = std::string(listed[i]);
        return false;
      }
      seen[i] = true;
    }
    return true;
  });
  return repeated;
}

Node Node::allowing_repeats() const {
  return {text_, at_, false, checked_};
}

bool name_is(std::string_view raw, std::string_view name) {
  // Names are short: byte by byte costs less than a call. Up to its first
  // escape the text is the name's own; an escape only ever stands for a
  // character, so a text whose unescaped start already differs is another
  // name, and so is one longer than the name before any escape.
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\\') return unescape(raw) == name;
    if (i == name.size() || raw[i] != name[i]) return false;
  }
  return raw.size() == name.size();
}

void by_name(std::size_t count, const std::function<std::string_view(std::size_t)>& name_of,
             std::vector<std::size_t>& order) {
  order.clear();
  if (count == 1) {
    order.push_back(0);
    return;
  }
  bool escaped = false;
  for (std::size_t i = 0; i < count && !escaped; ++i) {
    const std::string_view name = name_of(i);
    escaped = std::find(name.begin(), name.end(), '\\') != name.end();
  }
  if (escaped) {
    // By the names with their escapes undone, each with its place.
    std::vector<std::pair<std::string, std::size_t>> names;
    names.reserve(count);
    for (std::size_t i = 0; i < count; ++i) names.emplace_back(unescape(name_of(i)), i);
    std::sort(names.begin(), names.end());
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i + 1 < names.size() && names[i + 1].first == names[i].first) continue;
      order.push_back(names[i].second);
    }
    return;
  }
  // Where no name has an escape, their bytes order as the names do, so no name
  // is copied: sorted as keys of a name's head and place, so that most steps
  // move 16 bytes and compare one number; a name's whole text is read only
  // where heads tie. A repeated name sorts in text order, and its last stays.
  const auto head_of = [](std::string_view name) {
    std::uint64_t head = 0;
    for (std::size_t i = 0; i < 8; ++i) {
      head = (head << 8) | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0U);
    }
    return head;
  };
  FewOrMany<NameKey> listed;
  for (std::size_t i = 0; i < count; ++i) listed.push_back({head_of(name_of(i)), i});
  const std::span<NameKey> keys = listed.items();
  order_by_name(keys, name_of);
  order.reserve(keys.size());
  for (std::size_t k = 0; k < keys.size(); ++k) {
    if (k + 1 < keys.size() && keys[k + 1].head == keys[k].head &&
        name_of(keys[k + 1].index) == name_of(keys[k].index))
      continue;
    order.push_back(keys[k].index);
  }
}

void write_checked_string(std::string& out, std::string_view quoted) {
  const std::string_view inner = quoted.substr(1, quoted.size() - 2);
  if (next_escape(inner, 0) == inner.size()) {
    out.append(quoted);
    return;
  }
  out.push_back('"');
  std::size_t i = 0;
  while (i < inner.size()) {
    const std::size_t escape = next_escape(inner, i);
    out.append(inner.substr(i, escape - i));
    if (escape == inner.size()) break;
    i = escape + 1;
    const char32_t character = escaped_character(inner, i);
    if (character >= 0x20 && character != '"' && character != '\\') {
      text::append_utf8(out, character);
    } else {
      write_escaped(out, static_cast<char>(character));
    }
  }
  out.push_back('"');
}

void Cursor::enter() {
  p_ = skip_space(node_.text_, p_ + 1);
}

void Cursor::to_next() {
  const std::string_view text = node_.text_;
  p_ = skip_space(text, p_);
  if (text[p_] == ',') p_ = skip_space(text, p_ + 1);
}

std::optional<std::string_view> Cursor::next_member() {
  to_next();
  const std::string_view text = node_.text_;
  if (text[p_] == '}') {
    ++p_;
    return std::nullopt;
  }
  const std::size_t name_end = end_of_string(text, p_);
  const std::string_view name = text.substr(p_ + 1, name_end - p_ - 2);
  p_ = skip_space(text, skip_space(text, name_end) + 1);  // past the colon
  return name;
}

bool Cursor::next_element() {
  to_next();
  if (node_.text_[p_] == ']') {
    ++p_;
    return false;
  }
  return true;
}

void Cursor::skip() {
  p_ = value_end(node_.text_, p_, node_.checked_);
}

std::string_view Cursor::string() {
  const std::size_t end = end_of_string(node_.text_, p_);
  const std::string_view quoted = node_.text_.substr(p_, end - p_);
  p_ = end;
  return quoted;
}

}  // namespace kv_launcher_lib::base::json
