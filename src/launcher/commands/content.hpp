#pragma once
// Command bodies of the game services and news: player counts, open sessions,
// and the news answered from the local cache and refreshed behind it.
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "catalogue/known_title.hpp"
#include "launcher/commands/mod.hpp"
#include "launcher/state.hpp"
#include "launcher_api_client/launcher_api_client.hpp"

namespace kv_launcher_lib::launcher::commands::content {

CommandResult get_game_online_count(AppState& app_state, const std::string& game_id);
CommandResult get_game_sessions(AppState& app_state, const std::string& game_id);
CommandResult get_game_news(AppState& app_state, const std::string& game_id);

// Fetches one game's news and, when the reply passed every check, stores it as
// that game's cache; gives the list as the JSON text stored, which is also the
// page's answer. The database lock is taken only for the save.
std::expected<std::string, std::string> fetch_game_news(
    const launcher_api_client::LauncherApiClient& client, const SharedDatabase& database,
    const std::string& game_id);

// Detached background work on the blocking pool, so that the task pool never
// waits for the update service. One fetch; failures are only logged.
void refresh_news_in_background(launcher_api_client::LauncherApiClient client,
                                SharedDatabase database, std::string game_id);
// One fetch per title, one after another, in the given order.
void warm_news_cache(launcher_api_client::LauncherApiClient client, SharedDatabase database,
                     std::vector<catalogue::KnownTitle> titles);

}  // namespace kv_launcher_lib::launcher::commands::content
