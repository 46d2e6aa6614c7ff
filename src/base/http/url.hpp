#pragma once
// URL checks and query reading over libcurl's URL parser, so addresses are
// judged by the same rules the HTTP client later applies to them.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kv_launcher_lib::base::http {

struct ParsedUrl {
  std::string scheme;  // lower case
  std::string host;    // empty when the address has none
  std::string query;   // raw, without "?"; empty when there is none
};

// Any scheme is accepted; none when the text is no absolute URL.
std::optional<ParsedUrl> parse_url(std::string_view text);

// An origin that paths are appended to: "http" or "https", a host and an optional
// port, and nothing after them (no user, path, query or fragment, not even "/").
bool is_http_origin(std::string_view text);

// application/x-www-form-urlencoded pairs in order: "+" is a space, percent
// escapes are decoded, and bytes that are not UTF-8 become U+FFFD.
std::vector<std::pair<std::string, std::string>> form_pairs(std::string_view query);

// The local path a file URI names (RFC 8089: "file:///path", "file://localhost/path"
// and the minimal "file:/path"; the scheme in any letter case), percent-decoded to
// its bytes; query and fragment are dropped. None for another host, no path or a
// broken escape.
std::optional<std::string> file_uri_path(std::string_view uri);

}  // namespace kv_launcher_lib::base::http
