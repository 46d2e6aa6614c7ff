#pragma once
// The page's files, embedded brotli-compressed at build time, and the rule by
// which the window's requests to the application origin are answered from them.
// Plain C++ (no GTK) so the serving rule is testable without a display.
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kv_launcher_lib::shell::core {

// One embedded file: its path in the application origin with one leading "/"
// ("/index.html") and its brotli-compressed bytes.
struct Asset {
  std::string_view key;
  std::span<const unsigned char> brotli;
};

class AssetStore {
 public:
  AssetStore() = default;
  explicit AssetStore(std::span<const Asset> entries);

  std::size_t size() const { return entries_.size(); }
  bool contains(std::string_view key) const { return entries_.contains(key); }
  // The compressed bytes of the entry with exactly this key.
  std::optional<std::span<const unsigned char>> compressed(std::string_view key) const;
  // The decoded bytes of the entry with exactly this key; an entry that does
  // not decode is reported as an error, never served half-way.
  std::optional<std::expected<std::string, std::string>> get(std::string_view key) const;

 private:
  std::unordered_map<std::string_view, std::span<const unsigned char>> entries_;
};

std::expected<std::string, std::string> brotli_decode(std::span<const unsigned char> compressed);

// MIME type from the file's extension; unknown kinds are octet streams.
std::string mime_type_for(std::string_view path);

// Scripts, styles and fonts come only from the shell's own origin; pictures may
// also be remote (the manifest names banner and icon addresses on the web) or
// inline data. Nothing else is fetched, framed or posted anywhere.
inline constexpr std::string_view CONTENT_SECURITY_POLICY =
    "default-src 'none'; script-src kv://app; style-src kv://app; font-src kv://app; "
    "img-src kv://app data: http: https:; connect-src kv://app; manifest-src kv://app; "
    "object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

struct ServedAsset {
  std::string path;  // the store path that answered, without the leading "/"
  std::string mime_type;
  std::string bytes;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Answers one request path of the application origin: one trailing "/" off,
// percent-decoded, "" -> "index.html", then the path, path + ".html",
// path + "/index.html" and finally "index.html". The error names the path
// when nothing answers or the found entry does not decode.
std::expected<ServedAsset, std::string> serve(const AssetStore& store,
                                              std::string_view request_path);

}  // namespace kv_launcher_lib::shell::core
