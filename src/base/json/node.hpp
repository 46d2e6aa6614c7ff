#pragma once
// Reading a JSON text where it stands. The text is checked once (valid JSON, no
// deeper than MAX_DEPTH) and then read value by value: nothing is built for
// the parts a reader never asks for, so reading costs the text itself and the
// records made from it, whatever the text's shape. A node is a place in the
// text; the text must outlive every node made from it.
#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kv_launcher_lib::base::json {

class Members;

class Node {
 public:
  enum class Kind {
    Null,
    Boolean,
    Unsigned,  // a whole number without a sign that fits 64 bits
    Integer,   // a negative whole number that fits 64 bits
    Float,     // any other number
    String,
    Array,
    Object,
  };

  Kind kind() const;
  bool is_null() const { return kind() == Kind::Null; }
  bool is_boolean() const { return kind() == Kind::Boolean; }
  bool is_string() const { return kind() == Kind::String; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_object() const { return kind() == Kind::Object; }
  bool is_number_unsigned() const { return kind() == Kind::Unsigned; }
  // Signed or unsigned.
  bool is_number_integer() const { return kind() == Kind::Unsigned || kind() == Kind::Integer; }

  // The value, for a node of the matching kind.
  bool boolean() const;
  std::string text() const;  // escapes undone
  std::uint64_t unsigned_value() const;
  std::int64_t integer_value() const;
  double float_value() const;

  // The value's own text, as it stands (valid JSON).
  std::string_view raw() const;

  // The member `key` of an object, if the object has one; of a name given
  // more than once, the last value, as JSON readers take it.
  std::optional<Node> member(std::string_view key) const;
  // The members `keys` at once, in one pass over the object. With `repeated`,
  // where this node refuses repeats (see duplicated_member), the first of
  // `keys` that came twice is put there and the pass stops.
  // No more than Members::MOST keys.
  Members members_named(std::span<const std::string_view> keys,
                        std::optional<std::string>* repeated = nullptr) const;
  // The elements of an array in order; none for anything else.
  class Elements;
  Elements elements() const;
  // How many elements an array has; 0 for anything else.
  std::size_t size() const;
  // Element `index` of an array (which must exist).
  Node element(std::size_t index) const;
  // The members of an object, each name once with its last value, ordered by
  // name; none for anything else.
  std::vector<std::pair<std::string, Node>> members() const;
  // The same members in the same order, each handed to `on(name, value)` with
  // its name as it stands between its quotes (escapes kept), until `on`
  // answers false: nothing is held per member but where it stands.
  void each_member_by_name(const std::function<bool(std::string_view, const Node&)>& on) const;

  // Line and column (both from 1; columns count characters) of the value's
  // last character in its text.
  struct Position {
    std::size_t line = 1;
    std::size_t column = 0;
  };
  Position position() const;

  // The first of `listed` this object had twice, if any, in the order the
  // repeats came; none when the text's repeats are allowed.
  std::optional<std::string> duplicated_member(std::span<const std::string_view> listed) const;
  // The same place, with repeated names taken as JSON readers take them.
  Node allowing_repeats() const;
  // Whether a record reader refuses a listed member given twice here.
  bool refuses_repeats() const { return refuse_repeats_; }

  bool operator==(const Node& other) const {
    return text_.data() == other.text_.data() && at_ == other.at_;
  }

 private:
  friend std::expected<Node, std::string> check(std::string_view text);
  friend class Members;
  friend class Cursor;
  Node() = default;
  Node(std::string_view text, std::size_t at, bool refuse_repeats, std::uint64_t checked,
       std::size_t end = 0)
      : text_(text), at_(at), end_(end), refuse_repeats_(refuse_repeats), checked_(checked) {}
  // The value at `offset`, and where it ends when that is known already.
  Node at(std::size_t offset, std::size_t end = 0) const {
    return {text_, offset, refuse_repeats_, checked_, end};
  }
  // Just past the value's last character.
  std::size_t end() const;
  // Calls `on(name text as it stands, value node)` for each member in text
  // order, until `on` answers false.
  template <typename On>
  void each_member(On on) const;

  std::string_view text_;
  std::size_t at_ = 0;   // where the value starts
  std::size_t end_ = 0;  // where it ends, once a walk has passed over it; 0 while not known
  bool refuse_repeats_ = true;
  std::uint64_t checked_ = 0;  // which check gave the text, as ends found in it are kept by that
};

class Node::Elements {
 public:
  class iterator {
   public:
    using value_type = Node;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    Node operator*() const { return array_.at(at_); }
    iterator& operator++();
    iterator operator++(int) {
      auto out = *this;
      ++*this;
      return out;
    }
    bool operator==(const iterator& other) const { return at_ == other.at_; }

   private:
    friend class Elements;
    iterator(Node array, std::size_t at) : array_(array), at_(at) {}
    Node array_;
    std::size_t at_ = std::string_view::npos;  // npos past the last
  };
  explicit Elements(Node array) : array_(array) {}
  iterator begin() const;
  iterator end() const { return {array_, std::string_view::npos}; }

 private:
  Node array_;
};

// What an object reader asked for by name: for each name, in the order asked,
// its value where the object has one. Held in place, as a reader asks for a
// few names at a time, for each of maybe very many records: only where each
// value stands is kept.
class Members {
 public:
  static constexpr std::size_t MOST = 6;  // the most names a reader asks for at once

  // `count` values, none found yet, of the object or array `of`.
  Members(const Node& of, std::size_t count);
  std::optional<Node> operator[](std::size_t i) const {
    if ((found_ >> i & 1U) == 0) return std::nullopt;
    return of_.at(at_[i], end_[i]);
  }
  std::size_t size() const { return size_; }
  void set(std::size_t i, const Node& value);
  // One more value, found.
  void push_back(const Node& value);

 private:
  Node of_;
  std::array<std::size_t, MOST> at_{};
  std::array<std::size_t, MOST> end_{};
  unsigned found_ = 0;  // bit i: value i was found
  std::size_t size_ = 0;
};

// A walk forward through a checked text that passes over each byte once: the
// reader steps into the containers it reads and past the values it does not,
// in text order. Where a value is read again and again (an object's members
// by name, then each member), Node's own steps pass over it each time; a
// reader of very many records walks them with this instead.
class Cursor {
 public:
  // At `value`.
  explicit Cursor(const Node& value) : node_(value), p_(value.at_) {}
  // The value the cursor is at.
  Node value() const { return node_.at(p_); }
  // At an object or an array: steps inside it, before its first member or element.
  void enter();
  // Inside an object, before a member or its end: the member's name as it
  // stands between its quotes, the cursor then at its value; none at the
  // object's end, the cursor then past it.
  std::optional<std::string_view> next_member();
  // Inside an array, before an element or its end: whether an element comes,
  // the cursor then at it; at the array's end the cursor is then past it.
  bool next_element();
  // Past the value the cursor is at.
  void skip();
  // At a string: the string as it stands, quotes included; the cursor then past it.
  std::string_view string();

 private:
  // Past white space and a comma that ends the value before.
  void to_next();

  Node node_;
  std::size_t p_;
};

// A string as it stands in a checked text, quotes included, written as
// write_text writes its text: the text between escapes (valid UTF-8, no
// control character, no quote) goes out as it stands, and each escape as its
// character would, so a text of megabytes is not unescaped into a copy first.
void write_checked_string(std::string& out, std::string_view quoted);

// Whether a member name as it stands between its quotes is `name` (which has
// no backslash of its own), escapes undone.
[[nodiscard]] bool name_is(std::string_view raw, std::string_view name);

// Of `count` member names of one object, name `i` as `name_of(i)` gives it
// between its quotes: puts in `order` the members to take, ordered by name,
// each name once, and of a name given more than once the last, as members()
// takes them. A reader of many objects keeps one `order` for them all.
void by_name(std::size_t count, const std::function<std::string_view(std::size_t)>& name_of,
             std::vector<std::size_t>& order);

// Checks `text` and gives its value. Errors are the JSON parser's texts; a
// text nested deeper than MAX_DEPTH fails with "nested deeper than 128 levels".
// A record reader refuses a listed member given twice (see duplicated_member).
[[nodiscard]] std::expected<Node, std::string> check(std::string_view text);

}  // namespace kv_launcher_lib::base::json
