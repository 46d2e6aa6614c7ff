/*
 * Turns JSON values into compact text while parts that are already JSON text pass through
 * untouched. `written` stores such text in a binary value with a marker subtype, and `write` walks
 * the tree by hand only where a marker lies below, leaving other subtrees to the library's dump.
 * Separately, write_text appends one string straight to a buffer without building a value.
 */
#include "base/json/write.hpp"

#include <cstdint>

#include "base/text/utf8.hpp"

namespace kv_launcher_lib::base::json {
namespace {

using Json = nlohmann::ordered_json;

// Binary values never come from JSON text, so a subtype of them marks text
// that is already written.
constexpr std::uint64_t WRITTEN_SUBTYPE = 0x4A;

bool is_written(const Json& value) {
  if (!value.is_binary()) return false;
  const auto& bytes = value.get_binary();
  return bytes.has_subtype() && bytes.subtype() == WRITTEN_SUBTYPE;
}

void dump_into(std::string& out, const Json& value) {
  // The replace handler puts U+FFFD where a text holds invalid UTF-8; the library's default
  // handler would throw.
  out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Nesting of the values written here is bounded by what the readers accept.
bool holds_written(const Json& value) {
  if (is_written(value)) return true;
  if (!value.is_array() && !value.is_object()) return false;
  for (const auto& child : value) {
    if (holds_written(child)) return true;
  }
  return false;
}

void write_into(std::string& out, const Json& value) {
  // Asked again at each level on the way down, so the brackets and commas below are written by
  // hand only on the path to a marked value.
  if (!holds_written(value)) {
    dump_into(out, value);
  } else if (is_written(value)) {
    const auto& bytes = value.get_binary();
    out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  } else if (value.is_array()) {
    out.push_back('[');
    bool first = true;
    for (const auto& element : value) {
      if (!first) out.push_back(',');
      first = false;
      write_into(out, element);
    }
    out.push_back(']');
  } else {
    out.push_back('{');
    bool first = true;
    for (const auto& [name, member] : value.items()) {
      if (!first) out.push_back(',');
      first = false;
      // The name is wrapped in a string value so that dump quotes and escapes it like other texts.
      dump_into(out, Json(name));
      out.push_back(':');
      write_into(out, member);
    }
    out.push_back('}');
  }
}

}  // namespace

Json written(std::string json_text) {
  return Json::binary(Json::binary_t::container_type(json_text.begin(), json_text.end()),
                      WRITTEN_SUBTYPE);
}

void write_escaped(std::string& out, char c) {
  static constexpr char HEX[] = "0123456789abcdef";
  switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\b': out += "\\b"; break;
    case '\f': out += "\\f"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default:
      out += "\\u00";
      out.push_back(HEX[(c >> 4) & 0xF]);
      out.push_back(HEX[c & 0xF]);
  }
}

void write_text(std::string& out, std::string_view text) {
  // The repaired copy passes through this same check, so the loop below sees only valid UTF-8 and
  // can copy bytes from 0x80 up as they are.
  if (!text::is_valid_utf8(text)) {
    write_text(out, text::lossy_utf8(text));
    return;
  }
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  // Characters that need no escape go out in runs, not one by one.
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t plain = i;
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and would be
    // taken for control characters.
    while (plain < text.size() && static_cast<unsigned char>(text[plain]) >= 0x20 &&
           text[plain] != '"' && text[plain] != '\\')
      ++plain;
    // For a"b the first run is a, the quote is escaped, i becomes 2, and the run b reaches the end
    // and leaves the loop.
    out.append(text.substr(i, plain - i));
    if (plain == text.size()) break;
    write_escaped(out, text[plain]);
    i = plain + 1;
  }
  out.push_back('"');
}

std::string write(const Json& value) {
  std::string out;
  write_into(out, value);
  return out;
}

}  // namespace kv_launcher_lib::base::json
