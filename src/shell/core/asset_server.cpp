/*
 * Finds embedded files by path, decompresses them and answers page requests with them. serve turns
 * a request path into a store path, tries it and then its fallbacks, and passes the first one
 * present to AssetStore::get, which runs brotli_decode. The answer also carries a MIME type chosen
 * by extension and the content security policy. Decoded bytes are not kept, so each request
 * decompresses its file again.
 */
#include "shell/core/asset_server.hpp"

#include <brotli/decode.h>

#include <array>
#include <memory>

#include "base/logging.hpp"
#include "base/text/ascii.hpp"
#include "base/text/percent.hpp"
#include "base/text/utf8.hpp"

namespace kv_launcher_lib::shell::core {
namespace {

namespace logging = kv_launcher_lib::base;
namespace text = kv_launcher_lib::base::text;

// Records of the shell's core: the facade lets only errors of this root through.
constexpr std::string_view LOG_TARGET = "kv_launcher_lib::shell::core";

// Only the last path segment is searched for a dot, so "v1.2/readme" has no extension. "logo.PNG"
// gives "png", which is why the table in mime_type_for needs lower case only.
std::string lower_extension(std::string_view path) {
  auto slash = path.find_last_of('/');
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.find_last_of('.');
  if (dot == std::string_view::npos) return {};
  return text::to_lower_ascii(name.substr(dot + 1));
}

}  // namespace

// The map holds views, not copies, so the key text and compressed bytes must outlive the store.
// When a key occurs twice, emplace keeps the first entry.
AssetStore::AssetStore(std::span<const Asset> entries) {
  for (const auto& e : entries) entries_.emplace(e.key, e.brotli);
}

std::optional<std::span<const unsigned char>> AssetStore::compressed(std::string_view key) const {
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

// An empty optional means there is no such key; an error inside it means the key exists but its
// bytes do not decode.
std::optional<std::expected<std::string, std::string>> AssetStore::get(std::string_view key) const {
  auto bytes = compressed(key);
  if (!bytes) return std::nullopt;
  return brotli_decode(*bytes);
}

std::expected<std::string, std::string> brotli_decode(std::span<const unsigned char> compressed) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::unexpected(std::string("out of memory"));
  std::string out;
  std::array<std::uint8_t, 64 * 1024> chunk{};
  const std::uint8_t* next_in = compressed.data();
  std::size_t avail_in = compressed.size();
  for (;;) {
    std::uint8_t* next_out = chunk.data();
    std::size_t avail_out = chunk.size();
    auto result = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out,
                                                &next_out, nullptr);
    // avail_out is the part of the chunk left unused: with 1000 of 65536 bytes left, 64536 are
    // appended. This comes before the switch because a call can return its last data together with
    // success.
    out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - avail_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Success only means that one stream has ended, so input left over makes the entry
        // invalid.
        if (avail_in != 0)
          return std::unexpected(std::string("trailing bytes after brotli stream"));
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT: continue;
      // The whole input was offered on the first call, so a request for more means that the stream
      // stops early.
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        return std::unexpected(std::string("truncated brotli stream"));
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return std::unexpected(
            std::string(BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get()))));
    }
  }
}

std::string mime_type_for(std::string_view path) {
  static const std::array<std::pair<std::string_view, std::string_view>, 17> TYPES = {{
      {"html", "text/html"},
      {"htm", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"svg", "image/svg+xml"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"ico", "image/vnd.microsoft.icon"},
      {"json", "application/json"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"txt", "text/plain"},
      {"wasm", "application/wasm"},
  }};
  auto ext = lower_extension(path);
  for (const auto& [e, type] : TYPES) {
    if (e == ext) return std::string(type);
  }
  return "application/octet-stream";
}

std::expected<ServedAsset, std::string> serve(const AssetStore& store,
                                              std::string_view request_path) {
  // Only one slash is removed: "/docs/" becomes "/docs", while "/" becomes empty and ends up as
  // index.html.
  std::string_view raw = request_path;
  if (raw.ends_with('/')) raw.remove_suffix(1);
  // A stray "%" stays as written; bytes that are not UTF-8 become U+FFFD (one per
  // maximal invalid subpart, as lossy UTF-8 decoders do).
  std::string decoded = text::lossy_utf8(text::percent_decode_lenient(raw));
  std::string path;
  if (decoded.empty()) {
    path = "index.html";
  } else {
    path = decoded.starts_with('/') ? decoded.substr(1) : decoded;
  }

  auto answer = [&](const std::string& found) -> std::expected<ServedAsset, std::string> {
    // The optional is dereferenced untested, so callers must have confirmed the key with contains
    // first, as both calls below do.
    auto bytes = *store.get("/" + found);
    if (!bytes) {
      logging::error(LOG_TARGET, "Asset `{}` could not be decoded: {}", found, bytes.error());
      return std::unexpected(
          fmt::format("asset `{}` could not be decoded: {}", found, bytes.error()));
    }
    return ServedAsset{found,
                       mime_type_for(found),
                       std::move(*bytes),
                       {{"Content-Security-Policy", std::string(CONTENT_SECURITY_POLICY)}}};
  };

  if (store.contains("/" + path)) return answer(path);
  // For "settings" this tries "settings.html", "settings/index.html" and "index.html", so an
  // unknown path gets the start page whenever the store has one.
  for (const std::string& candidate :
       {path + ".html", path + "/index.html", std::string("index.html")}) {
    logging::debug(LOG_TARGET, "Asset `{}` not found; fallback to {}", path, candidate);
    if (store.contains("/" + candidate)) return answer(candidate);
  }
  logging::error(LOG_TARGET, "Asset `{}` not found", path);
  return std::unexpected(fmt::format("asset not found: {}", path));
}

}  // namespace kv_launcher_lib::shell::core
