#pragma once
// The update service's client: the launcher manifest and each game's news.
#include <chrono>
#include <expected>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/http/client.hpp"
#include "launcher_api_client/manifest.hpp"
#include "launcher_api_client/records.hpp"

namespace kv_launcher_lib::launcher_api_client {

struct LauncherApiError {
  enum class Kind { Request, Parse, Http, Api, InvalidBaseUrl };
  Kind kind;
  std::string detail;  // client error text, status text or service message
  std::string text() const;
};

// A slow but moving manifest may take up to `total` and still bring the
// launcher online; a dead or stalled service fails sooner.
inline constexpr base::http::Limits STARTUP_MANIFEST_LIMITS{
    std::chrono::seconds(5), std::chrono::seconds(5), std::chrono::seconds(15)};

// Which manifest entries to keep, by key. The others are read and checked all
// the same, so one that does not read still fails the whole reply; none keeps all.
using KeepEntry = std::function<bool(const std::string& key)>;

struct LauncherApiClient {
  std::string base_url;  // scheme://host[:port], no trailing "/"
  // Bounds for the start-up manifest fetch: the launcher waits for it before the
  // page loads, so a dead, stalled or trickling service means offline mode.
  base::http::Limits manifest_limits = STARTUP_MANIFEST_LIMITS;
  // Bounds for the news requests, which run in the background and from the page.
  base::http::Limits limits;

  [[nodiscard]] std::expected<std::vector<GameEntry>, LauncherApiError> fetch_launcher_manifest(
      const KeepEntry& keep = {}) const;
  // `game_id` goes into the address as one percent-encoded path segment.
  // The news list in the form read_content_entries writes.
  [[nodiscard]] std::expected<std::string, LauncherApiError> fetch_news(
      const std::string& game_id) const;
};

// Held while a news list is read, from a reply or from the cache: reading one
// costs a few times its text (up to the 8 MiB body cap), so however many
// fetches and cache reads run side by side (the start-up warm-up, the page's
// calls and their refreshes), one list is read at a time. The requests
// themselves still run side by side.
[[nodiscard]] std::unique_lock<std::mutex> read_news_alone();

// Read a reply body: the envelope around a list of GameEntry / ContentEntry.
[[nodiscard]] std::expected<std::vector<GameEntry>, LauncherApiError> read_manifest_reply(
    const std::string& body, const KeepEntry& keep = {});
[[nodiscard]] std::expected<std::string, LauncherApiError> read_news_reply(const std::string& body);

}  // namespace kv_launcher_lib::launcher_api_client
