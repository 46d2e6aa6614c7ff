#include "launcher_api_client/records.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/json/read.hpp"
#include "base/json/write.hpp"
#include "base/text/utf8.hpp"
#include "base/try.hpp"

namespace kv_launcher_lib::launcher_api_client {
namespace {

namespace json = base::json;

// Four hexadecimal digits, as the checked text has them after "\u".
char32_t hex4(std::string_view digits) {
  char32_t value = 0;
  for (const char c : digits.substr(0, 4)) {
    value = (value << 4) | static_cast<char32_t>(c <= '9'   ? c - '0'
                                                 : c <= 'F' ? c - 'A' + 10
                                                            : c - 'a' + 10);
  }
  return value;
}

// Where the next escape in `inner` from `i` starts, or its size. Most texts
// here are short: byte by byte costs less than a call.
std::size_t next_escape(std::string_view inner, std::size_t i) {
  constexpr std::size_t SHORT = 32;
  if (inner.size() - i >= SHORT) return std::min(inner.find('\\', i), inner.size());
  while (i < inner.size() && inner[i] != '\\') ++i;
  return i;
}

// A string written as json::write_text writes its text, straight from its
// checked form `quoted` (with its quotes): the text between escapes (valid
// UTF-8, no control character, no quote) goes out as it stands, and each
// escape as its character would, so a text of megabytes is not copied once
// more on the way.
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
    const char kind = inner[escape + 1];
    i = escape + 2;
    if (kind != 'u') {
      // Written again as it came, but for the solidus, which goes out bare.
      if (kind == '/') {
        out.push_back('/');
      } else {
        out.append(inner.substr(escape, 2));
      }
      continue;
    }
    char32_t character = hex4(inner.substr(i));
    i += 4;
    // The check lets a high surrogate through only with its low one.
    if (character >= 0xD800 && character <= 0xDBFF) {
      character = 0x10000 + ((character - 0xD800) << 10) + (hex4(inner.substr(i + 2)) - 0xDC00);
      i += 6;
    }
    if (character >= 0x20 && character != '"' && character != '\\') {
      base::text::append_utf8(out, character);
    } else {
      std::string written;
      json::write_text(written, std::string(1, static_cast<char>(character)));
      out.append(written, 1, written.size() - 2);
    }
  }
  out.push_back('"');
}

std::expected<void, std::string> write_text_member(std::string& out, const json::Member& v,
                                                   std::string_view key) {
  if (v && v->is_string()) {
    write_checked_string(out, v->raw());
  } else {
    json::write_text(out, TRY(json::required_text(v, key)));
  }
  return {};
}

// One language's block, its name as it stands in the text between its quotes.
std::expected<void, std::string> write_block(std::string& out, std::string_view language,
                                             const json::Node& block, bool first) {
  if (!block.is_object())
    return std::unexpected(json::invalid_type(block, "struct LocalizedContentBlock"));
  if (!first) out.push_back(',');
  write_checked_string(out, std::string_view(language.data() - 1, language.size() + 2));
  // Both in one pass over the block; of a name given twice, the last value.
  static constexpr std::array<std::string_view, 2> TEXTS = {"title", "body"};
  const auto texts = block.members_named(TEXTS);
  out += R"(:{"title":)";
  TRY(write_text_member(out, texts[0], "title"));
  out += R"(,"body":)";
  TRY(write_text_member(out, texts[1], "body"));
  out.push_back('}');
  return {};
}

std::expected<void, std::string> write_entry(std::string& out, const json::Node& j) {
  if (!j.is_object()) return std::unexpected(json::invalid_type(j, "struct ContentEntry"));
  static constexpr std::array<std::string_view, 2> KEYS = {"id", "data"};
  const auto m = TRY(json::object_members(j, KEYS));
  const std::uint64_t id = TRY(json::required_u64(m[0], "id"));
  const auto& data = m[1];
  if (!data) return std::unexpected(json::missing_field("data"));
  if (!data->is_object()) return std::unexpected(json::invalid_type(*data, "a map"));
  out += R"({"id":)";
  out += std::to_string(id);
  out += R"(,"data":{)";
  bool first = true;
  std::expected<void, std::string> written;
  data->each_member_by_name([&](std::string_view language, const json::Node& block) {
    written = write_block(out, language, block, first);
    first = false;
    return written.has_value();
  });
  if (!written) return written;
  out += "}}";
  return {};
}

}  // namespace

std::expected<std::string, std::string> read_content_entries(const json::Node& j,
                                                             std::size_t text_size) {
  if (!j.is_array()) return std::unexpected(json::invalid_type(j, "a sequence"));
  std::string out = "[";
  // The form written is never longer than the text read: escapes only get
  // shorter, and white space and other members go.
  out.reserve(text_size + 2);
  for (const auto& entry : j.elements()) {
    if (out.size() > 1) out.push_back(',');
    TRY(write_entry(out, entry));
  }
  out.push_back(']');
  return out;
}

}  // namespace kv_launcher_lib::launcher_api_client
