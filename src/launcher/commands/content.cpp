/*
 * Answers the page's questions about player counts, open sessions and news. Counts and sessions
 * are asked of app_state.kv_api on each call, while news comes from the database first and is
 * fetched in the foreground only when no usable cache exists and the update service is available.
 * fetch_game_news is the shared path that fetches and stores, used by the direct answer, the
 * background refresh and the warm-up over many titles.
 */
#include "launcher/commands/content.hpp"

#include "base/json/read.hpp"
#include "base/json/write.hpp"
#include "base/logging.hpp"
#include "base/runtime.hpp"
#include "base/try.hpp"
#include "kv_api_client/kv_api_client.hpp"

namespace kv_launcher_lib::launcher::commands::content {
namespace {

constexpr std::string_view TARGET = "kv_launcher_lib::launcher::commands::content";
constexpr const char* INVALID_GAME_ID = "Invalid game id";

// A cached list that no longer reads as news counts as no cache. What is
// answered is the list written afresh, so a row of an older form answers as
// a fetched list would.
db::Result<std::optional<std::string>> read_news_cache(db::Database& db,
                                                       const std::string& game_id) {
  // A database error leaves here as an error, unlike a missing or unreadable row, which gives an
  // empty optional: get_game_news fails on the first and goes on to fetch on the second.
  auto text = TRY(db.get_news_cache(game_id));
  if (!text) return std::optional<std::string>{};
  auto alone = launcher_api_client::read_news_alone();
  auto parsed = base::json::check(*text);
  if (!parsed) return std::optional<std::string>{};
  auto news = launcher_api_client::read_content_entries(*parsed, text->size());
  // Locals are destroyed in reverse order, so alone would go before text; without this reset the
  // cached text would still be in memory when alone is released.
  text.reset();  // before the next list is read
  if (!news) return std::optional<std::string>{};
  return std::optional<std::string>(std::move(*news));
}

// The most sessions the page is handed: what its table draws at once without
// keeping the window from answering. A reply may list some 420,000, each read
// every 30 s; the log says how many were listed.
constexpr std::size_t SESSIONS_SHOWN = 500;

}  // namespace

CommandResult get_game_online_count(AppState& app_state, const std::string& game_id) {
  auto title = catalogue::parse_game_id(game_id);
  if (!title) return std::unexpected(INVALID_GAME_ID);
  return nlohmann::ordered_json(app_state.kv_api->player_count(*title));
}

CommandResult get_game_sessions(AppState& app_state, const std::string& game_id) {
  auto title = catalogue::parse_game_id(game_id);
  if (!title) return std::unexpected(INVALID_GAME_ID);
  auto key = kv_api_client::sessions_key(*title);
  // A title without a sessions key is answered like a game with no open sessions, not as an error.
  if (!key) return nlohmann::ordered_json::array();
  auto listed = app_state.kv_api->fetch_sessions(*key, SESSIONS_SHOWN);
  if (!listed) return std::unexpected(listed.error().text());
  // With 1200 sessions listed and 500 kept, the log line gives both numbers and the page gets the
  // 500.
  if (listed->total > listed->sessions.size()) {
    base::info(TARGET, "{} sessions listed for '{}', the first {} handed to the page",
               listed->total, game_id, listed->sessions.size());
  }
  return kv_api_client::to_json(std::move(listed->sessions));
}

std::expected<std::string, std::string> fetch_game_news(
    const launcher_api_client::LauncherApiClient& client, const SharedDatabase& database,
    const std::string& game_id) {
  base::debug(TARGET, "Refreshing news cache for '{}'", game_id);
  auto news = client.fetch_news(game_id);
  if (!news) return std::unexpected(news.error().text());
  // A failed fetch has already returned, so the list stored earlier stays in place.
  auto db = database->lock();
  if (auto saved = db->save_news_cache(game_id, *news); !saved)
    return std::unexpected(saved.error().message);
  return std::move(*news);
}

CommandResult get_game_news(AppState& app_state, const std::string& game_id) {
  std::optional<std::string> cached;
  {
    // The inner block gives the lock back before anything is fetched, because fetch_game_news
    // takes the lock on the same database itself.
    auto db = app_state.database->lock();
    auto read = read_news_cache(*db, game_id);
    if (!read) return std::unexpected(read.error().message);
    cached = std::move(*read);
  }
  if (cached) {
    base::debug(TARGET, "Returning cached news for '{}'", game_id);
    if (app_state.updater_service_available) {
      // This call still answers with the cached list; what the refresh stores is seen by a later
      // call.
      refresh_news_in_background(app_state.launcher_api, app_state.database, game_id);
    }
    return base::json::written(std::move(*cached));
  }
  // Without a cache, an offline service and a failed fetch both give the page an empty list; the
  // reason is found only in the debug log.
  if (!app_state.updater_service_available) {
    base::debug(TARGET, "Skipping news fetch for '{}' while updater service is offline", game_id);
    return nlohmann::ordered_json::array();
  }
  auto fetched = fetch_game_news(app_state.launcher_api, app_state.database, game_id);
  if (!fetched) {
    base::debug(TARGET, "News fetch failed for '{}': {}", game_id, fetched.error());
    return nlohmann::ordered_json::array();
  }
  return base::json::written(std::move(*fetched));
}

void refresh_news_in_background(launcher_api_client::LauncherApiClient client,
                                SharedDatabase database, std::string game_id) {
  // The task owns its client, database handle and id, since the caller may have returned before it
  // runs.
  base::spawn_blocking(
      [client = std::move(client), database = std::move(database), game_id = std::move(game_id)] {
        if (auto news = fetch_game_news(client, database, game_id); !news) {
          base::debug(TARGET, "Background news refresh failed for '{}': {}", game_id, news.error());
        }
      });
}

void warm_news_cache(launcher_api_client::LauncherApiClient client, SharedDatabase database,
                     std::vector<catalogue::KnownTitle> titles) {
  base::spawn_blocking(
      [client = std::move(client), database = std::move(database), titles = std::move(titles)] {
        for (auto title : titles) {
          std::string slug(catalogue::title_slug(title));
          // A title that fails is logged and passed over, so the ones after it still get their
          // turn.
          if (auto news = fetch_game_news(client, database, slug); !news) {
            base::debug(TARGET, "No startup news cache for '{}': {}", slug, news.error());
          }
        }
      });
}

}  // namespace kv_launcher_lib::launcher::commands::content
