/*
 * Carries out the page's game commands: listing, favourites, starting, install folders, updates
 * and resets. Most bodies run inside guarded, which turns a thrown exception into error text, and
 * parse the id into a catalogue title before doing anything else. The database row of a title ties
 * the commands together: save_install_dir writes the folder, list_games and start_game read it,
 * and update_game reads it and stores the new version through DatabaseGameRow. update_game stays
 * outside guarded, because it has a session to end and failures to report as progress events.
 */
#include "launcher/commands/games.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "base/http/url.hpp"
#include "base/logging.hpp"
#include "base/text/debug.hpp"
#include "base/text/excerpt.hpp"
#include "base/text/os_error.hpp"
#include "base/text/utf8.hpp"
#include "base/try.hpp"
#include "game_finder/package_check.hpp"
#include "i18n/i18n.hpp"
#include "platform/file.hpp"
#include "platform/process.hpp"
#include "tf_games_utilities/tf_games_utilities.hpp"

namespace kv_launcher_lib::launcher::commands::games {
namespace {

constexpr std::string_view TARGET = "kv_launcher_lib::launcher::commands::games";
namespace fs = std::filesystem;
using base::NotificationLevel;
using game_finder::DetectedInstall;
using game_finder::GameFinderError;

// An absent value becomes null, so its key is still present in the JSON object.
nlohmann::ordered_json opt_json(const std::optional<std::string>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

// Library exceptions end here as the command's error text.
template <typename F>
CommandResult guarded(F&& body) {
  // Only exceptions derived from std::exception are turned into text; an error the body returns
  // passes through as it is. The body runs inside the try, so a database lock it holds is released
  // by unwinding before the error is built.
  try {
    return body();
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

// A std::string can hold a NUL in its middle, but system calls that take a path stop at it: a
// folder "/games/a", NUL, "b" would be opened as "/games/a".
bool has_nul(const std::string& s) {
  return s.find('\0') != std::string::npos;
}

}  // namespace

// --- game list and favourites ---------------------------------------------------------

nlohmann::ordered_json to_json(const GameInfo& g) {
  // ordered_json keeps the keys in the order they are set here, where plain nlohmann::json would
  // sort them by name.
  nlohmann::ordered_json j;
  j["id"] = g.id;
  j["name"] = g.name;
  j["bannerUrl"] = opt_json(g.banner_url);
  j["logoUrl"] = opt_json(g.logo_url);
  j["localPath"] = opt_json(g.local_path);
  j["version"] = opt_json(g.version);
  j["latestVersion"] = opt_json(g.latest_version);
  j["installed"] = g.installed;
  j["favorite"] = g.favorite;
  return j;
}

std::string debug_text(const GameInfo& g) {
  // The latest version is the manifest's text, as long as the manifest makes it.
  std::optional<std::string> latest;
  // Only the copy for the log is cut; to_json gives the page the full text.
  if (g.latest_version) latest = base::text::excerpt(*g.latest_version);
  return fmt::format(
      "GameInfo {{ id: {}, name: {}, banner_url: {}, logo_url: {}, local_path: {}, version: {}, "
      "latest_version: {}, installed: {}, favorite: {} }}",
      base::text::debug_quoted(g.id), base::text::debug_quoted(g.name),
      base::text::debug_option(g.banner_url), base::text::debug_option(g.logo_url),
      base::text::debug_option(g.local_path), base::text::debug_option(g.version),
      base::text::debug_option(latest), g.installed, g.favorite);
}

CommandResult list_games(AppState& app_state) {
  return guarded([&]() -> CommandResult {
    base::debug(TARGET, "Got list_games");
    // The lock is held until the answer is built, so the favourites and the rows are read without
    // another holder of the lock changing them in between.
    auto db = app_state.database->lock();
    auto favorites = db->get_favorite_games();
    if (!favorites) return std::unexpected(favorites.error().message);
    std::set<std::string> favorite_set(favorites->begin(), favorites->end());

    std::vector<GameInfo> games;
    for (catalogue::KnownTitle title : catalogue::LISTED_TITLES) {
      GameInfo g;
      g.id = std::string(catalogue::title_slug(title));
      g.name = std::string(catalogue::title_display_name(title));
      // A row that cannot be read is treated like a missing one: the game is still listed, as not
      // installed. Failing to read the favourites, by contrast, ends the whole command.
      if (auto row = db->get_game_entry(g.id); row && *row) {
        g.banner_url = (*row)->banner_url;
        g.logo_url = (*row)->logo_url;
        g.local_path = (*row)->local_path;
        g.version = (*row)->version;
      }
      // The manifest may lack the title, or have it without update data; in both cases
      // latest_version stays empty and reaches the page as null.
      if (auto entry = app_state.manifest.find(title);
          entry != app_state.manifest.end() && entry->second.update_data) {
        g.latest_version = entry->second.update_data->version;
      }
      // Installed means that a folder is on record; the disk is not looked at here, which
      // start_game does when it searches for the executable.
      g.installed = g.local_path.has_value();
      g.favorite = favorite_set.contains(g.id);
      games.push_back(std::move(g));
    }
    // The comparison only puts favourites before the others, and the stable sort keeps the order
    // of LISTED_TITLES within both groups: A, B, C, D with B and D as favourites becomes B, D, A,
    // C.
    std::stable_sort(games.begin(), games.end(), [](const GameInfo& a, const GameInfo& b) {
      return a.favorite && !b.favorite;
    });

    std::string rendered = "[";
    nlohmann::ordered_json answer = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < games.size(); ++i) {
      if (i > 0) rendered += ", ";
      rendered += debug_text(games[i]);
      answer.push_back(to_json(games[i]));
    }
    rendered += "]";
    base::debug(TARGET, "List of games to show: {}", rendered);
    return answer;
  });
}

std::expected<void, std::string> set_favorite(AppState& app_state, const std::string& id,
                                              bool favorite) {
  base::debug(TARGET, "Got set_game_favorite for '{}' => {}", id, favorite);
  // An unknown id is refused before the database is locked.
  auto title = catalogue::parse_game_id(id);
  if (!title) return std::unexpected("Invalid game id");
  auto db = app_state.database->lock();
  if (auto saved = db->set_favorite_game(*title, favorite); !saved)
    return std::unexpected(saved.error().message);
  return {};
}

CommandResult set_game_favorite(AppState& app_state, const std::string& id, bool favorite) {
  return guarded([&]() -> CommandResult {
    // A failed save leaves the body here with its error text; success has no value of its own, so
    // the page gets null.
    TRY(set_favorite(app_state, id, favorite));
    return nlohmann::ordered_json(nullptr);
  });
}

CommandResult toggle_game_favorite(AppState& app_state, const std::string& id, bool favorite) {
  return set_game_favorite(app_state, id, favorite);
}

// --- starting a game -------------------------------------------------------------------

std::string format_launch_error(const std::error_code& error) {
  return "Failed to launch game: " + base::text::os_error_text(error);
}

CommandResult start_game(AppState& app_state, const std::string& id) {
  return guarded([&]() -> CommandResult {
    auto title = catalogue::parse_game_id(id);
    if (!title) return std::unexpected("Invalid game id");
    std::optional<std::string> local_path;
    {
      // This runs on the window's thread: the lock is held for the row read only.
      auto db = app_state.database->lock();
      // Three cases get messages of their own: the query failed, the title has no row, or, checked
      // after the lock is released, the row has no folder.
      auto row = db->get_game_entry(std::string(catalogue::title_slug(*title)));
      if (!row) return std::unexpected(row.error().message);
      if (!*row) return std::unexpected("Game not found in DB");
      // The path is copied out because both the row and the lock end with this block.
      local_path = (*row)->local_path;
    }
    if (!local_path) return std::unexpected("Game not installed");
    fs::path folder(*local_path);
    auto exe = game_finder::find_game_executable(*title, folder);
    // Getting a path is not taken as proof that the file is there, so its existence is checked
    // too; both failures give the same message.
    if (!exe || !platform::entry_exists(*exe)) return std::unexpected("Executable missing");
    // The game's output (Wine's messages among it) goes to a log of its own,
    // the last start's only.
    std::optional<fs::path> output;
    // Without a log folder output stays empty and the game is started all the same. For the slug
    // "grid" the file is grid.log in that folder.
    if (auto logs = base::log_folder())
      output = *logs / (std::string(catalogue::title_slug(*title)) + ".log");
    if (auto started = platform::start_detached(*exe, folder, output); !started) {
      return std::unexpected(format_launch_error(started.error()));
    }
    return nlohmann::ordered_json(nullptr);
  });
}

// --- Fall of Cybertron package check ------------------------------------------------------

CommandResult verify_foc_files(const std::shared_ptr<AppHandle>& app,
                               const std::string& target_path) {
  return guarded([&]() -> CommandResult {
    // The folder comes from the page and not from the database, so a package can be checked
    // whether or not its folder has been saved.
    TRY(game_finder::verify_foc_files(app->notifier(), app->translations(), fs::path(target_path)));
    return nlohmann::ordered_json(nullptr);
  });
}

// --- install-folder commands ------------------------------------------------------------------

db::GameRecord build_game_record(catalogue::KnownTitle title, const DetectedInstall& detected) {
  // The braces fill the record by position, so the values must follow the field order of
  // db::GameRecord. Detection supplies only the path and the Steam flag; the empty optionals are
  // what it cannot know.
  return db::GameRecord{title,         std::nullopt,      std::nullopt,
                        detected.path, detected.is_steam, std::nullopt};
}

// Validates a folder and stores it as the title's install, for both the typed and the picked path.
// The order matters: the name is checked as text, then the folder is validated, and only then is
// the database locked for the write, so a refused folder never reaches the row. A returned value
// does not always mean that something was saved: with requires_confirmation set, nothing was.
std::expected<DetectedInstall, std::string> save_install_dir(
    AppHandle& app, AppState& app_state, catalogue::KnownTitle title, const fs::path& folder,
    bool allow_unsupported, const game_finder::ValidationLists& lists) {
  std::string_view slug = catalogue::title_slug(title);
  std::string shown = game_finder::path_text(folder);
  base::info(TARGET, "Saving install dir for '{}' => {}", slug, shown);
  // The row keeps the path as text: a name that text cannot hold would be
  // saved as another folder's name, one that does not exist.
  if (!base::text::is_valid_utf8(folder.native())) {
    base::error(TARGET, "Install dir for '{}' refused: {} is not valid UTF-8", slug, shown);
    return std::unexpected(std::string(INSTALL_DIR_NOT_UTF8));
  }

  auto detected = game_finder::validate_install_dir(app.notifier(), app.translations(), title,
                                                    folder, allow_unsupported, lists);
  if (!detected) {
    std::string text = detected.error().text();
    base::error(TARGET, "Install dir validation failed for '{}' at '{}': {}", slug, shown, text);
    return std::unexpected(text);
  }
  // This is a success without a save: the page receives the finding with its flag and can call
  // set_game_install_dir again with allow_unsupported_version set.
  if (detected->requires_confirmation) return *detected;

  db::GameRecord record = build_game_record(title, *detected);
  {
    // Validation is over by now, so other commands wait for the database only during the write
    // itself.
    auto db = app_state.database->lock();
    if (auto saved = db->save_game_entry(record); !saved) {
      base::error(TARGET, "Persisting install dir failed for '{}' at '{}': {}", slug, shown,
                  saved.error().message);
      return std::unexpected(saved.error().message);
    }
  }
  base::info(TARGET, "Saved install dir for '{}' => {}", slug, shown);
  return *detected;
}

CommandResult auto_detect_game(const std::shared_ptr<AppHandle>& app, const std::string& id) {
  return guarded([&]() -> CommandResult {
    auto title = catalogue::parse_game_id(id);
    if (!title) return std::unexpected("Invalid game id");
    std::string_view slug = catalogue::title_slug(*title);

    // The first value is only a placeholder, as the variable needs one; both branches below
    // replace it.
    game_finder::Result<DetectedInstall> outcome =
        std::unexpected(GameFinderError{GameFinderError::Kind::UnsupportedGame, {}});
    if (auto folder = game_finder::find_install_in_registry(*title); folder) {
      outcome = game_finder::validate_install_dir(app->notifier(), app->translations(), *title,
                                                  *folder, false);
    } else {
      outcome = std::unexpected(folder.error());
    }

    if (!outcome) {
      // These four kinds mean that the search found nothing, an ordinary outcome that the page
      // sees as null. They are treated alike whether the registry look-up or the validation
      // reported them; other kinds become the command's error.
      switch (outcome.error().kind) {
        case GameFinderError::Kind::GameNotFound:
        case GameFinderError::Kind::UnsupportedGame:
        case GameFinderError::Kind::RegistryKeyNotFound:
        case GameFinderError::Kind::RegistryValueNotFound:
          base::info(TARGET, "Auto-detect for '{}' => {}", slug, "None");
          return nlohmann::ordered_json(nullptr);
        default: return std::unexpected(outcome.error().text());
      }
    }
    // Nothing is stored here: the finding goes to the page, and saving it takes a call to one of
    // the commands that use save_install_dir.
    base::info(TARGET, "Auto-detect for '{}' => Some(({}, {}))", slug,
               base::text::debug_quoted(outcome->path), outcome->is_steam);
    return game_finder::to_json(*outcome);
  });
}

CommandResult set_game_install_dir(const std::shared_ptr<AppHandle>& app, AppState& app_state,
                                   const std::string& id, const std::string& path,
                                   std::optional<bool> allow_unsupported_version) {
  return guarded([&]() -> CommandResult {
    auto title = catalogue::parse_game_id(id);
    if (!title) return std::unexpected("Invalid game id");
    // A flag the page leaves out counts as false, so an unsupported version has to be allowed
    // explicitly.
    return game_finder::to_json(TRY(save_install_dir(*app, app_state, *title, fs::path(path),
                                                     allow_unsupported_version.value_or(false))));
  });
}

std::optional<fs::path> local_folder_from_pick(const std::string& choice) {
  if (has_nul(choice)) return std::nullopt;
  if (choice.starts_with('/')) return fs::path(choice);
  auto path = base::http::file_uri_path(choice);
  // The NUL check is repeated because a URI can carry one as %00, which the check on the raw
  // choice does not see.
  if (!path || has_nul(*path)) return std::nullopt;
  return fs::path(*path);
}

CommandResult pick_game_install_dir(const std::shared_ptr<AppHandle>& app, AppState& app_state,
                                    const std::string& id) {
  return guarded([&]() -> CommandResult {
    auto title = catalogue::parse_game_id(id);
    if (!title) return std::unexpected("Invalid game id");
    // No database lock is held while the picker is open, however long the user takes;
    // save_install_dir takes it later for the write.
    auto choice = app->pick_folder();
    if (!choice) return std::unexpected("Folder picker canceled");
    auto folder = local_folder_from_pick(*choice);
    if (!folder) return std::unexpected("Invalid folder path");
    return game_finder::to_json(TRY(save_install_dir(*app, app_state, *title, *folder, false)));
  });
}

// --- game update -------------------------------------------------------------------------------

CommandResult update_game(const std::shared_ptr<AppHandle>& app, AppState& app_state,
                          const std::string& game_id) {
  return update_game(app, app_state, game_id, app_state.update_keys);
}

namespace {

// The game's row as the update reads and writes it: one statement per call,
// under the database lock only for that statement.
class DatabaseGameRow final : public game_updater::GameRowStore {
 public:
  DatabaseGameRow(SharedDatabase database, catalogue::KnownTitle title)
      : database_(std::move(database)), title_(title) {}

  // An error, an empty optional for a title without a row, and the row's version and folder are
  // kept apart, so the update can tell a failed query from a game that was never saved.
  std::expected<std::optional<game_updater::InstalledGame>, std::string> read() override {
    auto db = database_->lock();
    auto row = db->get_game_entry(std::string(catalogue::title_slug(title_)));
    if (!row) return std::unexpected(row.error().message);
    if (!*row) return std::nullopt;
    return game_updater::InstalledGame{(*row)->version, (*row)->local_path};
  }

  std::expected<void, std::string> store_version(const std::string& version) override {
    auto db = database_->lock();
    if (auto r = db->update_game_version(title_, version); !r)
      return std::unexpected(r.error().message);
    return {};
  }

 private:
  SharedDatabase database_;
  catalogue::KnownTitle title_;
};

// The first check of an update: the title and what the manifest announces for it.
std::expected<std::pair<catalogue::KnownTitle, const launcher_api_client::UpdateData*>,
              game_updater::UpdateError>
announced_update(const AppState& app_state, const std::string& game_id) {
  namespace gu = game_updater;
  const auto title = catalogue::parse_game_id(game_id);
  if (!title) return std::unexpected(gu::UpdateError::aborted("Invalid game id"));
  const auto entry = app_state.manifest.find(*title);
  // A title missing from the manifest and a title listed without update data are logged and
  // answered separately; the check must come before the entry is dereferenced below.
  if (entry == app_state.manifest.end()) {
    base::warn(gu::LOG_TARGET,
               "No game data in manifest data. We aren't suppose to hit this warn at all");
    return std::unexpected(gu::UpdateError::aborted("No data for the game in manifest"));
  }
  if (!entry->second.update_data) {
    base::warn(gu::LOG_TARGET, "No update data. We aren't suppose to hit this warn at all");
    return std::unexpected(gu::UpdateError::aborted("No update data for the game in manifest"));
  }
  // The pointer leads into app_state.manifest and not to a copy, so that entry must stay in place
  // until the update has finished.
  return std::pair{*title, &*entry->second.update_data};
}

}  // namespace

// Runs an update from start to finish in the calling thread: find the work folder, begin the
// session, check what the manifest announces, then run the pipeline. Once the session has begun,
// the paths below meet again at result, so that the session is ended and the outcome reported in
// one place.
CommandResult update_game(const std::shared_ptr<AppHandle>& app, AppState& app_state,
                          const std::string& game_id, const game_updater::UpdateKeys& keys) {
  namespace gu = game_updater;
  // The callback keeps its own shared_ptr to the app handle, so the handle lives at least as long
  // as the sink that emits through it.
  const gu::UpdateProgressSink progress(
      game_id, [app](std::string_view event, const nlohmann::ordered_json& payload) {
        app->emit(event, payload);
      });
  // Serves the failures that come before a session exists. Later ones take the same steps at the
  // end of the function, with the session ended between the log line and the event.
  auto fail = [&](const gu::UpdateError& error) -> CommandResult {
    base::error(gu::LOG_TARGET, "Updated failed - {}", error.display());
    progress.failed(gu::UpdateStep::Finalizing, error);
    return std::unexpected(error.display());
  };

  auto work_base = gu::updater_work_dir();
  if (!work_base) return fail(work_base.error());

  auto session = gu::UpdateSession::begin(*work_base);
  if (!session) {
    const gu::UpdateError& refused = session.error().error;
    // Failing to begin for any reason other than a running update is this call's own failure, so
    // it is sent as an event like the rest.
    if (!session.error().another_runs) return fail(refused);
    // No event: the running update owns the page's progress bar.
    base::warn(gu::LOG_TARGET, "Update of {} refused - {}", game_id, refused.display());
    return std::unexpected(refused.display());
  }

  std::expected<void, gu::UpdateError> result;
  try {
    // The inner lambda gives TRY something to return from: a failed check lands in result instead
    // of leaving update_game with the session still open.
    result = [&]() -> std::expected<void, gu::UpdateError> {
      progress.step(gu::UpdateStep::CheckingVersion);
      const auto [title, update] = TRY(announced_update(app_state, game_id));
      DatabaseGameRow row(app_state.database, title);
      // The row locks the database per statement, so other commands can use it while the update is
      // at work.
      return gu::run_game_update(*session, progress, *update, row, keys);
    }();
  } catch (...) {
    // Whatever was thrown, even if not a std::exception, is replaced by one fixed error, so that
    // ending the session and sending the failure event below are not skipped.
    result = std::unexpected(gu::UpdateError::filesystem(gu::BACKGROUND_TASK_FAILED));
  }
  if (result) {
    session->end();
    return nlohmann::ordered_json(nullptr);
  }
  base::error(gu::LOG_TARGET, "Updated failed - {}", result.error().display());
  // The session ends before the event goes out, so a page that starts a new try on that event is
  // not refused because of the update that has just failed.
  session->end();
  progress.failed(gu::UpdateStep::Finalizing, result.error());
  return std::unexpected(result.error().display());
}

// --- game tools --------------------------------------------------------------------------------

CommandResult clear_game_entry(const std::shared_ptr<AppHandle>& app, AppState& app_state,
                               const std::string& id) {
  return guarded([&]() -> CommandResult {
    auto title = catalogue::parse_game_id(id);
    if (!title) {
      // A failure is told twice, as a notification for the user and as the command's error for the
      // page.
      app->notifier().notify(NotificationLevel::Error, "Invalid game id");
      return std::unexpected("Invalid game id");
    }
    auto db = app_state.database->lock();
    // Only the database entry is deleted; this command touches no file in the game's folder.
    if (auto deleted = db->delete_game_entry(*title); !deleted) {
      app->notifier().notify(NotificationLevel::Error,
                             "Failed to clear game entry: " + deleted.error().message);
      return std::unexpected(deleted.error().message);
    }
    app->notifier().notify(NotificationLevel::Success, "Game entry cleared");
    return nlohmann::ordered_json(nullptr);
  });
}

CommandResult clear_customchar(const std::shared_ptr<AppHandle>& app, AppState& app_state,
                               const std::string& id) {
  return guarded([&]() -> CommandResult {
    // reset_profile_file works on the database itself and not on the shared handle, so the lock is
    // taken here and held for the whole reset. The id is passed on as received, without the
    // parsing the other commands do first.
    auto db = app_state.database->lock();
    TRY(tf_games_utilities::reset_profile_file(app->notifier(), *db, id,
                                               tf_games_utilities::ProfileFile::Customchar));
    return nlohmann::ordered_json(nullptr);
  });
}

CommandResult clear_transprofile(const std::shared_ptr<AppHandle>& app, AppState& app_state,
                                 const std::string& id) {
  return guarded([&]() -> CommandResult {
    // As in clear_customchar, the lock covers the whole reset; only the chosen profile file
    // differs.
    auto db = app_state.database->lock();
    TRY(tf_games_utilities::reset_profile_file(app->notifier(), *db, id,
                                               tf_games_utilities::ProfileFile::Transprofile));
    return nlohmann::ordered_json(nullptr);
  });
}

}  // namespace kv_launcher_lib::launcher::commands::games
