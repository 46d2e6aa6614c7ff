/*
 * Text is escaped one byte at a time, and the optional overload for texts reuses that quoting
 * inside its Some(...).
 */
#include "base/text/debug.hpp"

#include <fmt/format.h>

namespace kv_launcher_lib::base::text {

std::string debug_quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        // Where char is signed, 0xC3 would compare as negative and be escaped without the cast;
        // bytes from 0x80 up must pass unchanged to keep UTF-8 characters whole.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(static_cast<unsigned char>(c)));
        } else {
          out.push_back(c);
        }
    }
  }
  out += "\"";
  return out;
}

std::string debug_option(const std::optional<std::string>& v) {
  return v ? "Some(" + debug_quoted(*v) + ")" : "None";
}

std::string debug_option(std::optional<bool> v) {
  if (!v) return "None";
  return *v ? "Some(true)" : "Some(false)";
}

}  // namespace kv_launcher_lib::base::text
