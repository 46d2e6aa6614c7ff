/*
 * Runs `serve` against a small in-memory store and checks which entry answers a request path, with
 * what MIME type, headers and decoded bytes. `SmallStore` compresses known texts with Brotli and
 * keeps the plain text beside each blob, so a test can compare what comes back with what went in.
 * Its constructor must add every entry before it builds the store, because the store points into
 * its vectors. The remaining tests cover a store without the document, an entry that does not
 * decode, and the choice of MIME type by file name.
 */
#include "shell/core/asset_server.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/logging.hpp"

using namespace kv_launcher_lib::shell::core;

namespace {

// Brotli's size bound holds for quality 2 and above, so the quality of 5 must not drop below that
// while the buffer is sized this way.
std::vector<unsigned char> compress(const std::string& text) {
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  // Goes in as the buffer's capacity and comes back as the number of bytes written, which is why
  // `out` is cut to it afterwards.
  size_t size = out.size();
  bool ok = BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                  reinterpret_cast<const uint8_t*>(text.data()), &size, out.data());
  // An ASSERT macro would not compile here, since it returns nothing from a function that must
  // return a vector.
  EXPECT_TRUE(ok);
  out.resize(size);
  return out;
}

// A big, poorly compressible file, so decoding spans many output chunks.
std::string bundle_text() {
  // The fixed seed gives the same text on every run, because the standard defines this generator's
  // output exactly.
  std::mt19937 rng(7);
  std::string s;
  // The remainder is 0 to 89, so the characters run from '!' (33) to 'z' (122): printable ASCII
  // that fits a signed char.
  for (int i = 0; i < 300000; ++i) s.push_back(static_cast<char>('!' + rng() % 90));
  return s;
}

// A small store shaped like the page's: a document, a bundle, pictures and a
// page with its own folder index.
class SmallStore {
 public:
  // Passing false leaves out the document that unknown paths fall back to.
  SmallStore(bool with_index = true) {
    add("/assets/index-AbC.js", bundle_text());
    add("/assets/style.css", "body{}");
    add("/sessions/nfs_c/MODE_ICON_ALL.png", "\x89PNG fake");
    add("/about.html", "<p>about</p>");
    add("/docs/index.html", "<p>docs</p>");
    if (with_index) add("/index.html", "<!doctype html><title>Kelvara Launcher</title>");
    // Runs after the last `add`, since a growing `keys_` moves its strings and would leave earlier
    // views dangling. For the same reason nothing may be added once the store is built; it would
    // not reach the store either.
    for (size_t i = 0; i < keys_.size(); ++i) entries_.push_back({keys_[i], blobs_[i]});
    store_ = AssetStore(entries_);
  }
  void add(std::string key, const std::string& text) {
    keys_.push_back(std::move(key));
    texts_.push_back(text);
    blobs_.push_back(compress(text));
  }
  const AssetStore& store() const { return store_; }
  // Takes the key as stored, with its leading "/". An unknown key throws, so a mistyped one fails
  // the test instead of comparing against an empty text.
  const std::string& text(const std::string& key) const {
    for (size_t i = 0; i < keys_.size(); ++i)
      if (keys_[i] == key) return texts_[i];
    throw std::out_of_range(key);
  }

 private:
  // Keys and blobs are stable storage the store's views point into.
  std::vector<std::string> keys_, texts_;
  std::vector<std::vector<unsigned char>> blobs_;
  std::vector<Asset> entries_;
  AssetStore store_;
};

}  // namespace

TEST(AssetServing, FallsBackToTheDocumentAsTheRuleSays) {
  SmallStore s;
  struct Case {
    const char* request;
    const char* served;
    const char* mime;
  };
  // Escapes are decoded before the lookup: "/assets%2Fstyle.css" finds "assets/style.css". A path
  // with no entry of its own is tried with ".html" and "/index.html" added, as "/about" and
  // "/docs" show, and ends at the document, even for a missing script.
  const Case cases[] = {
      {"/", "index.html", "text/html"},
      {"", "index.html", "text/html"},
      {"/index.html", "index.html", "text/html"},
      {"/settings", "index.html", "text/html"},  // no settings.html, no settings/index.html
      {"/settings/", "index.html", "text/html"},
      {"/games/grid/news", "index.html", "text/html"},  // a view's address in the single-page app
      {"/about", "about.html", "text/html"},
      {"/docs", "docs/index.html", "text/html"},
      {"/docs/", "docs/index.html", "text/html"},  // one trailing "/" comes off
      {"/assets/style.css", "assets/style.css", "text/css"},
      {"/assets/style.css/", "assets/style.css", "text/css"},
      {"/sessions/nfs_c/MODE%5FICON%5FALL.png", "sessions/nfs_c/MODE_ICON_ALL.png", "image/png"},
      {"/assets%2Fstyle.css", "assets/style.css", "text/css"},
      {"/assets/missing.js", "index.html", "text/html"},
      {"/%FF", "index.html", "text/html"},
  };
  for (const auto& c : cases) {
    auto served = serve(s.store(), c.request);
    // Stops the test on a refusal, because reading `served->` without a value is undefined.
    ASSERT_TRUE(served.has_value()) << c.request << ": " << served.error();
    EXPECT_EQ(served->path, c.served) << c.request;
    EXPECT_EQ(served->mime_type, c.mime) << c.request;
    // The served path has no leading "/", while the store's keys do, so it is put back for the
    // lookup.
    EXPECT_EQ(served->bytes, s.text(std::string("/") + c.served)) << c.request;
  }
}

TEST(AssetServing, EveryAnswerCarriesThePagePolicy) {
  SmallStore s;
  // One request for the document, one for an entry of its own and one that falls back.
  for (const char* request : {"/", "/assets/style.css", "/settings"}) {
    auto served = serve(s.store(), request);
    ASSERT_TRUE(served.has_value()) << request;
    ASSERT_EQ(served->headers.size(), 1u);
    EXPECT_EQ(served->headers[0].first, "Content-Security-Policy");
    const std::string& policy = served->headers[0].second;
    EXPECT_NE(policy.find("script-src kv://app;"), std::string::npos) << policy;
    EXPECT_NE(policy.find("style-src kv://app;"), std::string::npos) << policy;
    EXPECT_NE(policy.find("img-src kv://app data: http: https:;"), std::string::npos) << policy;
    EXPECT_NE(policy.find("default-src 'none'"), std::string::npos) << policy;
  }
}

TEST(AssetServing, DecodesALargeEntryCompletelyOnEveryRequest) {
  SmallStore s;
  // The second round shows that decoding once leaves the stored entry usable.
  for (int i = 0; i < 2; ++i) {
    auto served = serve(s.store(), "/assets/index-AbC.js");
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->mime_type, "text/javascript");
    EXPECT_EQ(served->bytes.size(), 300000u);
    EXPECT_EQ(served->bytes, s.text("/assets/index-AbC.js"));
  }
}

TEST(AssetServing, WithoutADocumentAnUnknownPathIsRefusedWithAnErrorRecord) {
  SmallStore s(/*with_index=*/false);
  std::vector<std::string> errors;
  // Declared after `errors`, so it is destroyed first and the lambda never outlives the vector it
  // writes to.
  kv_launcher_lib::base::HookGuard hook(
      [&](kv_launcher_lib::base::Level level, std::string_view, std::string_view message) {
        if (level == kv_launcher_lib::base::Level::Error) errors.emplace_back(message);
      });
  auto served = serve(s.store(), "/settings");
  ASSERT_FALSE(served.has_value());
  EXPECT_EQ(served.error(), "asset not found: settings");
  // Comparing the whole vector also checks that the failure is logged once and not repeated.
  EXPECT_EQ(errors, std::vector<std::string>{"Asset `settings` not found"});
}

// The entry exists but does not decode, so the request must fail with a message naming it.
TEST(AssetServing, ACorruptEntryIsAnErrorNotAFallback) {
  const unsigned char junk[] = {0x1b, 0xff, 0x00, 0x42, 0x13};
  const Asset entries[] = {{"/index.html", junk}};
  AssetStore store(entries);
  auto served = serve(store, "/");
  ASSERT_FALSE(served.has_value());
  EXPECT_NE(served.error().find("index.html"), std::string::npos);
}

TEST(AssetServing, MimeTypeFollowsTheFileKind) {
  // The extension is matched without regard to case ("a.CSS"), and a dot in a folder name does not
  // count as one ("a.dir/noext").
  const std::pair<const char*, const char*> cases[] = {
      {"index.html", "text/html"},
      {"assets/index-DG1Z-y3Q.js", "text/javascript"},
      {"assets/a.CSS", "text/css"},
      {"a/b.png", "image/png"},
      {"a/b.jpg", "image/jpeg"},
      {"a/b.jpeg", "image/jpeg"},
      {"a/template.svg", "image/svg+xml"},
      {"a.dir/noext", "application/octet-stream"},
      {"archive.bin", "application/octet-stream"},
  };
  for (const auto& [path, mime] : cases) EXPECT_EQ(mime_type_for(path), mime) << path;
}
