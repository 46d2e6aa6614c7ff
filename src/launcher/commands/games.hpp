#pragma once
// Command bodies of the game library: the game list and favourites, starting a
// game, the install-folder commands, the Fall of Cybertron package check and
// the game tools.
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalogue/known_title.hpp"
#include "db/database.hpp"
#include "game_finder/game_finder.hpp"
#include "game_updater/pipeline.hpp"
#include "launcher/app_handle.hpp"
#include "launcher/commands/mod.hpp"
#include "launcher/state.hpp"

namespace kv_launcher_lib::launcher::commands::games {

// One game as the page sees it.
struct GameInfo {
  std::string id;
  std::string name;
  std::optional<std::string> banner_url;
  std::optional<std::string> logo_url;
  std::optional<std::string> local_path;
  std::optional<std::string> version;
  std::optional<std::string> latest_version;
  bool installed = false;
  bool favorite = false;
};
nlohmann::ordered_json to_json(const GameInfo& g);
// Debug rendering for the log: GameInfo { id: "grid", ..., favorite: false }.
std::string debug_text(const GameInfo& g);

inline constexpr const char* INSTALL_DIR_NOT_UTF8 =
    "The folder's name contains characters that cannot be saved; rename the folder and choose it "
    "again";

// --- game update -----------------------------------------------------------------

// Null on success, else the error's display text (also sent as the one failure
// event). Refuses to start while another update runs, in this process or in
// another launcher of the same user.
// The keys are the application's (`AppState::update_keys`) unless a caller brings its own.
CommandResult update_game(const std::shared_ptr<AppHandle>& app, AppState& state,
                          const std::string& game_id, const game_updater::UpdateKeys& keys);
CommandResult update_game(const std::shared_ptr<AppHandle>& app, AppState& state,
                          const std::string& game_id);

// --- game list and favourites ---------------------------------------------------
CommandResult list_games(AppState& app_state);
[[nodiscard]] std::expected<void, std::string> set_favorite(AppState& app_state,
                                                            const std::string& id, bool favorite);
CommandResult set_game_favorite(AppState& app_state, const std::string& id, bool favorite);
// Same as set_game_favorite: the new state is the argument, not the inverse.
CommandResult toggle_game_favorite(AppState& app_state, const std::string& id, bool favorite);

// --- starting a game (main thread) ----------------------------------------------
// "Failed to launch game: <message> (os error <code>)".
std::string format_launch_error(const std::error_code& error);
CommandResult start_game(AppState& app_state, const std::string& id);

// --- Fall of Cybertron package check -------------------------------------------
// The command `verify_foc_files` ("targetPath").
CommandResult verify_foc_files(const std::shared_ptr<AppHandle>& app,
                               const std::string& target_path);

// --- install-folder commands -----------------------------------------------------
db::GameRecord build_game_record(catalogue::KnownTitle title,
                                 const game_finder::DetectedInstall& detected);
[[nodiscard]] std::expected<game_finder::DetectedInstall, std::string> save_install_dir(
    AppHandle& app, AppState& app_state, catalogue::KnownTitle title,
    const std::filesystem::path& folder, bool allow_unsupported,
    const game_finder::ValidationLists& lists = game_finder::builtin_validation_lists());
CommandResult auto_detect_game(const std::shared_ptr<AppHandle>& app, const std::string& id);
CommandResult set_game_install_dir(const std::shared_ptr<AppHandle>& app, AppState& app_state,
                                   const std::string& id, const std::string& path,
                                   std::optional<bool> allow_unsupported_version);
CommandResult pick_game_install_dir(const std::shared_ptr<AppHandle>& app, AppState& app_state,
                                    const std::string& id);
// What the folder picker handed back, as a local absolute path: a path as it is,
// a "file:" URI converted; none for anything else.
std::optional<std::filesystem::path> local_folder_from_pick(const std::string& choice);

// --- game tools --------------------------------------------------------------------
CommandResult clear_game_entry(const std::shared_ptr<AppHandle>& app, AppState& app_state,
                               const std::string& id);
CommandResult clear_customchar(const std::shared_ptr<AppHandle>& app, AppState& app_state,
                               const std::string& id);
CommandResult clear_transprofile(const std::shared_ptr<AppHandle>& app, AppState& app_state,
                                 const std::string& id);

}  // namespace kv_launcher_lib::launcher::commands::games
