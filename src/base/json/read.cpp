#include "base/json/read.hpp"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "base/json/scan.hpp"
#include "base/text/excerpt.hpp"
#include "base/try.hpp"

namespace kv_launcher_lib::base::json {
namespace {

// A number so large that a double cannot hold it: the parser refuses it
// whatever else the text holds.
struct Overflow {
  std::size_t at = 0;  // where its text starts
  std::size_t size = 0;
};

// Where the stock parser's reading of `text` ends, and how deep the text nests
// up to there. Counting the depth stops at `limit + 1`.
struct Extent {
  std::size_t depth = 0;
  // The parser takes a NUL outside strings for the end of its input.
  std::optional<std::size_t> nul;
  std::optional<Overflow> overflow;
};

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// A character that continues a number or a literal: a new token starts after any other.
bool continues_token(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || c == '+' || c == '-' || c == '.' || c == 'E';
}

// The number at `at` (a digit or a minus sign where a token starts), read by
// JSON's grammar: its length, and whether its value is surely 1e309 or more,
// which no double holds. None when the text there is no whole number (the
// parser tells why). Linear in the number's length, whatever its form.
struct Number {
  std::size_t size = 0;
  bool too_large = false;
};

std::optional<Number> number_at(std::string_view text, std::size_t at) {
  std::size_t p = at;
  const auto digits = [&] {
    const std::size_t from = p;
    while (p < text.size() && is_digit(text[p])) ++p;
    return p - from;
  };
  if (p < text.size() && text[p] == '-') ++p;
  if (p >= text.size() || !is_digit(text[p])) return std::nullopt;
  const bool zero = text[p] == '0';
  const std::size_t whole = zero ? (++p, 1) : digits();
  // The power of ten of the first digit that is not zero.
  std::int64_t magnitude = static_cast<std::int64_t>(whole) - 1;
  bool nonzero = !zero;
  if (p < text.size() && text[p] == '.') {
    ++p;
    const std::size_t from = p;
    if (digits() == 0) return std::nullopt;
    if (!nonzero) {
      const std::size_t first = text.find_first_not_of('0', from);
      if (first < p) {
        nonzero = true;
        magnitude = -static_cast<std::int64_t>(first - from) - 1;
      }
    }
  }
  if (p < text.size() && (text[p] == 'e' || text[p] == 'E')) {
    ++p;
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
    // Saturated far beyond any magnitude a text can have.
    constexpr std::int64_t CAP = std::int64_t{1} << 40;
    std::int64_t exponent = 0;
    const std::size_t from = p;
    for (; p < text.size() && is_digit(text[p]); ++p)
      exponent = std::min(CAP, exponent * 10 + (text[p] - '0'));
    if (p == from) return std::nullopt;
    magnitude += negative ? -exponent : exponent;
  }
  return Number{p - at, nonzero && magnitude >= 309};
}

Extent extent(std::string_view text, std::size_t limit) {
  Extent e;
  std::size_t depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '"':
        // A NUL in a string is the string's: the parser refuses it as such.
        i = past_string(text, i + 1) - 1;
        break;
      case '[':
      case '{':
        if (++depth > e.depth) {
          e.depth = depth;
          if (e.depth > limit) return e;
        }
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      case '\0': e.nul = i; return e;
      default:
        if ((is_digit(c) || c == '-') && (i == 0 || !continues_token(text[i - 1]))) {
          const auto number = number_at(text, i);
          if (!number) break;
          if (number->too_large) {
            e.overflow = Overflow{i, number->size};
            return e;
          }
          i += number->size - 1;
        }
        break;
    }
  }
  return e;
}

// The parser's first error and how many bytes it had read when it met it.
struct Failure {
  std::string message;
  std::size_t read = 0;
};

// Accepts every event, keeps the parser's first error.
struct Checker {
  using Json = nlohmann::json;
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(Json::number_integer_t) { return true; }
  bool number_unsigned(Json::number_unsigned_t) { return true; }
  bool number_float(Json::number_float_t, const Json::string_t&) { return true; }
  bool string(Json::string_t&) { return true; }
  bool binary(Json::binary_t&) { return true; }
  bool start_object(std::size_t) { return true; }
  bool key(Json::string_t&) { return true; }
  bool end_object() { return true; }
  bool start_array(std::size_t) { return true; }
  bool end_array() { return true; }
  bool parse_error(std::size_t read, const std::string&, const Json::exception& e) {
    failure = Failure{e.what(), read};
    return false;
  }
  std::optional<Failure> failure;
};

std::optional<Failure> first_failure(std::string_view text) {
  Checker checker;
  try {
    nlohmann::json::sax_parse(text.begin(), text.end(), &checker);
  } catch (const nlohmann::json::exception& e) {
    return Failure{e.what(), text.size()};
  }
  return std::move(checker.failure);
}

// The parser's message names the text it last read in quotes, which can be
// as long as the text itself: that part is cut to an excerpt.
std::string bounded(std::string message) {
  if (message.size() <= text::EXCERPT_BYTES) return message;
  std::size_t open = std::string::npos;
  for (std::string_view marker : {"last read: '", "parsing '"}) {
    if (const auto at = message.find(marker); at != std::string::npos) {
      open = at + marker.size();
      break;
    }
  }
  if (open == std::string::npos) return text::excerpt(message);
  // What may follow the quote: what the parser expected there, a short text.
  std::size_t close = message.size() - 1;
  if (const auto at = message.rfind("'; expected ");
      at != std::string::npos && at >= open && message.size() - at < 100)
    close = at;
  if (close < open || message[close] != '\'') return text::excerpt(message);
  return message.substr(0, open) +
         text::excerpt(std::string_view(message).substr(open, close - open)) +
         message.substr(close);
}

// A number no double holds ends the parser's reading there, with an error for
// the number, or earlier, where the text before it already fails. The same
// error is found with a short number as large in its place; it is then told
// for the real one.
std::string overflow_error(std::string_view text, const Overflow& overflow) {
  const std::string_view number = text.substr(overflow.at, overflow.size);
  const std::string stand_in = number.front() == '-' ? "-1e999" : "1e999";
  std::string probe(text.substr(0, overflow.at));
  probe += stand_in;
  auto failure = first_failure(probe);
  if (!failure) return "syntax error";
  if (failure->read <= overflow.at) return bounded(std::move(failure->message));
  std::string& message = failure->message;
  const std::string quoted = "'" + stand_in + "'";
  if (const auto at = message.rfind(quoted); at != std::string::npos)
    message.replace(at, quoted.size(), "'" + text::excerpt(number) + "'");
  // The number lies on the line where the failure was found.
  constexpr std::string_view COLUMN = ", column ";
  if (const auto at = message.find(COLUMN); at != std::string::npos) {
    const std::size_t from = at + COLUMN.size();
    std::size_t end = from;
    std::size_t column = 0;
    for (; end < message.size() && is_digit(message[end]); ++end)
      column = column * 10 + static_cast<std::size_t>(message[end] - '0');
    message.replace(from, end - from, fmt::format("{}", column + number.size() - stand_in.size()));
  }
  return message;
}

}  // namespace

std::size_t nesting_depth(std::string_view text, std::size_t limit) {
  return extent(text, limit).depth;
}

std::optional<std::string> syntax_error(std::string_view text) {
  if (surely_well_formed(text)) return std::nullopt;
  auto failure = first_failure(text);
  if (!failure) return std::nullopt;
  return bounded(std::move(failure->message));
}

std::optional<std::string> refused_before_parsing(std::string_view text) {
  const Extent e = extent(text, MAX_DEPTH);
  if (e.depth > MAX_DEPTH) return fmt::format("nested deeper than {} levels", MAX_DEPTH);
  if (e.overflow) return overflow_error(text, *e.overflow);
  if (!e.nul) return std::nullopt;
  // Read as the byte it is, the NUL would fail the text there at the latest:
  // another control character in its place gets that failure, told with the
  // NUL's name where the parser failed at it, not at a byte before it.
  std::string upto(text.substr(0, *e.nul));
  upto.push_back('\x01');
  auto failure = first_failure(upto);
  if (!failure) return "syntax error";
  std::string& error = failure->message;
  constexpr std::string_view SHOWN = "<U+0001>";
  if (failure->read == upto.size()) {
    if (const auto at = error.rfind(SHOWN); at != std::string::npos)
      error.replace(at, SHOWN.size(), "<U+0000>");
  }
  return bounded(std::move(error));
}

std::expected<Document, std::string> parse(std::string_view text) {
  if (auto refused = refused_before_parsing(text)) return std::unexpected(std::move(*refused));
  Document document;
  try {
    document.value = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(bounded(e.what()));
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
    case Found::Kind::String:
      kind = fmt::format("string \"{}\"", text::excerpt(found.shown));
      break;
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
  const Node::Kind kind = v->kind();
  if (kind == Node::Kind::Unsigned) {
    n = v->unsigned_value();
  } else if (kind == Node::Kind::Integer) {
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

std::expected<Members, std::string> object_members(const Node& object,
                                                   std::span<const std::string_view> keys) {
  std::optional<std::string> repeated;
  auto found = object.members_named(keys, &repeated);
  if (repeated) return std::unexpected(duplicate_field(*repeated));
  return found;
}

std::expected<Members, std::string> record_members(const Node& record,
                                                   std::span<const std::string_view> keys,
                                                   std::string_view record_name) {
  if (record.is_object()) return object_members(record, keys);
  if (record.is_array()) {
    const std::size_t n = keys.size();
    const std::string expectation = fmt::format("struct {} with {} elements", record_name, n);
    // Counted no further than one past what the record needs.
    Members slots(record, 0);
    std::size_t count = 0;
    for (const Node element : record.elements()) {
      if (++count > n) break;
      slots.push_back(element);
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
