/*
 * Takes URLs and form text apart. parse_url and is_http_origin rely on libcurl's own URL parser,
 * so they read an address by the rules of the library that also performs the transfers. form_pairs
 * and file_uri_path work on the text directly, and both split before percent-decoding, so an
 * encoded separator stays data.
 */
#include "base/http/url.hpp"

#include <algorithm>
#include <memory>

#include <curl/curl.h>

#include "base/text/ascii.hpp"
#include "base/text/percent.hpp"
#include "base/text/utf8.hpp"

namespace kv_launcher_lib::base::http {
namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlFree {
  void operator()(char* p) const { curl_free(p); }
};

// An absent part comes back as none. libcurl allocates the string, so it is copied and then
// released with curl_free; percent-encoding stays as written.
std::optional<std::string> part(CURLU* url, CURLUPart which) {
  char* raw = nullptr;
  if (curl_url_get(url, which, &raw, 0) != CURLUE_OK || raw == nullptr) return std::nullopt;
  std::unique_ptr<char, CurlFree> owned(raw);
  return std::string(raw);
}

// None for a text that is no URL by libcurl's rules, or that holds a NUL (libcurl would
// read only what stands before it).
std::unique_ptr<CURLU, UrlDeleter> curl_parse(std::string_view text, unsigned int flags) {
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  const std::string owned(text);
  if (!url || owned.find('\0') != std::string::npos ||
      curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), flags) != CURLUE_OK) {
    return nullptr;
  }
  return url;
}

// "+" stands for a space; "%2B" for a plus sign.
std::string form_decode(std::string_view s) {
  std::string spaced(s);
  // Done before percent-decoding; the other way round a decoded %2B would turn into a space.
  std::replace(spaced.begin(), spaced.end(), '+', ' ');
  return text::lossy_utf8(text::percent_decode_lenient(spaced));
}

}  // namespace

std::optional<ParsedUrl> parse_url(std::string_view text) {
  // The flag accepts schemes libcurl cannot transfer; a text without any scheme still fails to
  // parse.
  auto url = curl_parse(text, CURLU_NON_SUPPORT_SCHEME);
  if (!url) return std::nullopt;
  ParsedUrl out;
  out.scheme = part(url.get(), CURLUPART_SCHEME).value_or("");
  out.host = part(url.get(), CURLUPART_HOST).value_or("");
  out.query = part(url.get(), CURLUPART_QUERY).value_or("");
  return out;
}

// Rebuilds the origin from its parts and compares it with the text, so a user name, path, query or
// even a lone trailing slash makes it fail.
bool is_http_origin(std::string_view text) {
  auto url = curl_parse(text, 0);
  if (!url) return false;
  const auto scheme = part(url.get(), CURLUPART_SCHEME).value_or("");
  const auto host = part(url.get(), CURLUPART_HOST).value_or("");
  const auto port = part(url.get(), CURLUPART_PORT);
  if ((scheme != "http" && scheme != "https") || host.empty() || port == "0") return false;
  // Anything the parser found beyond these parts makes the text longer than them.
  return text::equals_ignoring_ascii_case(text, scheme + "://" + host + (port ? ":" + *port : ""));
}

std::vector<std::pair<std::string, std::string>> form_pairs(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> out;
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    // "a=1&&b&c=x=y" gives (a, 1), (b, empty) and (c, x=y): empty pieces are skipped and only the
    // first equals sign splits. Repeated names are kept, in order.
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (piece.empty()) continue;
    auto eq = piece.find('=');
    std::string_view name = piece.substr(0, eq);
    std::string_view value =
        eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1);
    out.emplace_back(form_decode(name), form_decode(value));
  }
  return out;
}

std::optional<std::string> file_uri_path(std::string_view uri) {
  if (!text::starts_with_ignoring_ascii_case(uri, "file:")) return std::nullopt;
  std::string_view rest = uri.substr(5);
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.starts_with("//")) {
    const std::size_t slash = rest.find('/', 2);
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = rest.substr(2, slash - 2);
    if (!host.empty() && !text::equals_ignoring_ascii_case(host, "localhost")) return std::nullopt;
    // Of "///tmp/a%20b" this leaves "/tmp/a%20b", decoded below to "/tmp/a b"; the leading slash
    // stays, also in front of a Windows drive letter.
    rest = rest.substr(slash);
  }
  if (!rest.starts_with('/')) return std::nullopt;
  return text::percent_decode(rest);
}

}  // namespace kv_launcher_lib::base::http
