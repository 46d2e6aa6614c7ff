/*
 * Finds the charset parameter in a Content-Type and decodes the body with it, falling back to
 * lossy UTF-8 when no charset is given or the decoder yields nothing.
 */
#include "base/http/body_text.hpp"

#include "base/text/ascii.hpp"
#include "base/text/charset.hpp"
#include "base/text/utf8.hpp"

namespace kv_launcher_lib::base::http {
namespace {

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string charset_of(std::string_view content_type) {
  // type/subtype *( OWS ";" OWS name "=" value ), a value a token or a quoted string
  constexpr auto npos = std::string_view::npos;
  const std::string_view& ct = content_type;
  std::size_t pos = ct.find(';');
  while (pos != npos) {
    ++pos;
    std::size_t eq = ct.find('=', pos);
    std::size_t next = ct.find(';', pos);
    if (eq == npos) return {};
    // In "text/html; x; charset=utf-8" the semicolon after x comes before the next equals sign, so
    // x is passed over rather than read as part of the name.
    if (next != npos && next < eq) {  // a parameter without a value
      pos = next;
      continue;
    }
    std::string_view name = trim_ows(ct.substr(pos, eq - pos));
    std::string value;
    if (eq + 1 < ct.size() && ct[eq + 1] == '"') {
      std::size_t k = eq + 2;
      for (; k < ct.size() && ct[k] != '"'; ++k) {
        // A backslash makes the next character literal, so an escaped quote does not end the
        // value.
        if (ct[k] == '\\' && k + 1 < ct.size()) ++k;
        value.push_back(ct[k]);
      }
      // Searching from the closing quote keeps a semicolon inside the quotes from starting a new
      // parameter.
      next = ct.find(';', k);
    } else {
      value = trim_ows(ct.substr(eq + 1, next == npos ? npos : next - eq - 1));
    }
    if (text::equals_ignoring_ascii_case(name, "charset")) return value;
    pos = next;
  }
  return {};
}

std::string body_text(std::string_view body, std::string_view content_type) {
  std::string charset = charset_of(content_type);
  if (!charset.empty()) {
    if (auto decoded = text::decode_to_utf8(body, charset)) return std::move(*decoded);
  }
  return text::lossy_utf8(body);
}

}  // namespace kv_launcher_lib::base::http
