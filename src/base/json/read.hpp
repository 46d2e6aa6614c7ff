#pragma once
// Strict JSON reading shared by the readers of outside input: whole documents
// and the record fields read from a checked text (node.hpp). Errors come back
// as text, in the wording the records' rules use.
#include <cstdint>
#include <expected>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/json/node.hpp"

namespace kv_launcher_lib::base::json {

// The deepest nesting of arrays and objects that a document from outside (a
// service's reply, a stored value, the page's message) may have. Copying,
// printing or comparing a value recurses once per level, and building one costs
// memory per level, so deeper documents are refused before they are built.
inline constexpr std::size_t MAX_DEPTH = 128;

// The deepest nesting of arrays and objects in `text`, found in one pass
// without recursion; counting stops at `limit + 1`, and where the stock
// parser's reading ends: at a NUL outside strings, or at a number too large
// for a double. Brackets inside strings do not count. Meant as a guard before
// parsing, not as a validator.
std::size_t nesting_depth(std::string_view text, std::size_t limit);

// Why `text` from outside must not reach the stock parser, or nothing: nested
// deeper than MAX_DEPTH ("nested deeper than 128 levels"), a NUL outside its
// strings, or a number of 1e309 or more. The parser takes such a NUL for the
// end of its input and would pass what follows unread; it is refused with the
// parser's own error for a stray byte in its place. Such a number the parser
// refuses too, but only after copying its whole text twice over into its
// message; here it costs one pass, and the error names an excerpt of it.
[[nodiscard]] std::optional<std::string> refused_before_parsing(std::string_view text);

// The stock parser's first error in `text`, found without building anything.
// The text it quotes as last read is cut to an excerpt (base/text/excerpt.hpp),
// as in every error of this reader.
[[nodiscard]] std::optional<std::string> syntax_error(std::string_view text);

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

// A parsed document whose value is emptied from the leaves up when it goes.
struct Document {
  Document() = default;
  Document(Document&&) = default;
  Document& operator=(Document&& other) {
    if (this == &other) return *this;
    dismantle(value);
    value = std::move(other.value);
    return *this;
  }
  ~Document() { dismantle(value); }

  // The last value of a repeated member is the one kept, as JSON readers do.
  nlohmann::json value;
};

// Parses a whole document, for values the program works on as a whole (its
// stored data, the page's messages). Readers of records from outside read
// where the text stands instead (check, in node.hpp). A document nested deeper
// than MAX_DEPTH fails with "nested deeper than 128 levels".
[[nodiscard]] std::expected<Document, std::string> parse(std::string_view text);

// " at line L column C": where `value` ends in its text, as a JSON reader
// reports where a failure was found.
std::string position_suffix(const Node& value);

// Reader messages, in the wording the records' rules use.
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
std::string invalid_type(const Node& found, std::string_view expected);
std::string invalid_type(const nlohmann::json& found, std::string_view expected);
std::string invalid_length(std::size_t got, std::string_view expected);

// --- record fields: a member is absent when its node is none; null counts as
// absent for optional fields -------------------------------------------------

using Member = std::optional<Node>;

[[nodiscard]] std::expected<std::string, std::string> required_text(const Member& v,
                                                                    std::string_view key);
[[nodiscard]] std::expected<std::optional<std::string>, std::string> optional_text(const Member& v);
[[nodiscard]] std::expected<bool, std::string> required_bool(const Member& v, std::string_view key);
// An unsigned integer no larger than `max`: no fraction, exponent, sign or quotes.
[[nodiscard]] std::expected<std::uint64_t, std::string> read_unsigned(const Member& v,
                                                                      std::string_view key,
                                                                      std::uint64_t max,
                                                                      std::string_view type_name);
[[nodiscard]] std::expected<std::uint64_t, std::string> required_u64(const Member& v,
                                                                     std::string_view key);
[[nodiscard]] std::expected<std::optional<std::uint64_t>, std::string> optional_u64(
    const Member& v);

// The listed members of an object record, by name; one given twice is refused.
[[nodiscard]] std::expected<Members, std::string> object_members(
    const Node& object, std::span<const std::string_view> keys);

// The listed members of a record in either of its two forms: an object (by
// name, see object_members) or an array of exactly as many values (by position).
[[nodiscard]] std::expected<Members, std::string> record_members(
    const Node& record, std::span<const std::string_view> keys, std::string_view record_name);

}  // namespace kv_launcher_lib::base::json
