/*
 * Brings the launcher from an empty process to a registered AppState. The database comes first,
 * then the game-services poller, the manifest and the website client; only then is the state
 * handed to the app, followed by the saved locale and the news cache. A database or website client
 * that cannot be set up ends the process, while a failed manifest fetch only clears
 * updater_service_available, which skips the news warm-up and the self-update. Shutdown stops the
 * poller through the same registered state.
 */
#include "launcher/bootstrap.hpp"

#include <cstdio>
#include <cstdlib>

#include "base/logging.hpp"
#include "base/runtime.hpp"
#include "base/text/excerpt.hpp"
#include "build_config.hpp"
#include "db/database.hpp"
#include "i18n/i18n.hpp"
#include "kv_api_client/kv_api_client.hpp"
#include "launcher/commands/content.hpp"
#include "launcher/interrupted_updates.hpp"
#include "launcher/self_update.hpp"
#include "launcher/state.hpp"
#include "platform/known_folders.hpp"
#include "platform/process.hpp"
#include "self_update/updater.hpp"

namespace kv_launcher_lib::launcher::bootstrap {
namespace {

namespace content = commands::content;

constexpr std::string_view TARGET = "kv_launcher_lib::launcher::bootstrap";
// Keys of no known title named one by one in the log; the rest are counted.
constexpr std::size_t UNKNOWN_KEYS_LOGGED = 20;
constexpr const char* OFFLINE_NOTICE =
    "No connection to updater services. Installed games can still be launched.";

// Callers dereference their result right after the check, which is sound only because this never
// returns. std::_Exit runs no destructors or exit handlers, so stderr is flushed by hand first.
[[noreturn]] void abort_startup(const std::string& what, const std::string& error) {
  base::error(TARGET, "{}: {}", what, error);
  std::fprintf(stderr, "%s: %s\n", what.c_str(), error.c_str());
  std::fflush(stderr);
  base::stop();
  std::_Exit(101);
}

kv_api_client::Options game_services_options(const BootstrapOptions& options) {
  kv_api_client::Options o;
  if (options.player_count_pause) o.pause = *options.player_count_pause;
  return o;
}

// The game services live on the website's own origin.
std::string game_services_base(const BootstrapOptions& options) {
  // An origin set for the run wins over the website's. Trailing slashes are cut so the path joins
  // with exactly one: "host//" becomes "host/api/v2".
  std::string origin = options.game_services_origin.value_or(options.website_origin);
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  return origin + "/api/v2";
}

}  // namespace

BootstrapOptions default_options() {
  BootstrapOptions o;
  o.update_service_origin = build_config::UPDATE_SERVICE_ORIGIN;
  o.website_origin = build_config::WEBSITE_ORIGIN;
  return o;
}

std::expected<std::filesystem::path, std::string> resolve_db_path() {
  auto roaming = platform::roaming_app_data_dir();
  if (!roaming) return std::unexpected("Could not get config directory");
  auto dir = *roaming / "kv";
  std::error_code ec;
  // A directory that already exists is not an error, so later starts pass through here unchanged.
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::unexpected("Could not create data directory: " + ec.message());
  return dir / "launcher.db";
}

// Must run before the database is opened, so that a moved file is the one opened. A failed move is
// logged and start-up goes on with the new path.
void migrate_legacy_db(const std::filesystem::path& new_path) {
  std::error_code ec;
  // symlink_status does not follow links, so even a dangling link at the new path counts as
  // present and is not replaced.
  if (std::filesystem::symlink_status(new_path, ec).type() !=
          std::filesystem::file_type::not_found &&
      !ec)
    return;
  auto roaming = platform::roaming_app_data_dir();
  if (!roaming) return;
  auto legacy = *roaming / ".config" / "kv" / "launcher.db";
  if (std::filesystem::symlink_status(legacy, ec).type() == std::filesystem::file_type::not_found ||
      ec)
    return;
  if (legacy.lexically_normal() == new_path.lexically_normal()) return;
  std::filesystem::rename(legacy, new_path, ec);
  if (!ec) {
    base::info(TARGET, "Migrated launcher database from legacy path {} to {}", legacy.string(),
               new_path.string());
  } else {
    base::error(TARGET, "Failed to migrate launcher database from legacy path {} to {}: {}",
                legacy.string(), new_path.string(), ec.message());
  }
}

void bootstrap_app_state(const std::shared_ptr<AppHandle>& app, const BootstrapOptions& options) {
  auto db_path = resolve_db_path();
  if (!db_path) abort_startup("Could not resolve launcher database path", db_path.error());
  migrate_legacy_db(*db_path);
  base::info(TARGET, "Db path: {}", db_path->string());
  auto database = db::Database::open(db_path->string());
  if (!database) abort_startup("Failed to initialize database", database.error().message);
  // Runs while the database is still a local object that nothing else can reach, so no lock is
  // needed yet.
  restore_interrupted_updates(*database);

  auto app_state = std::make_shared<AppState>();
  app_state->launcher_api.base_url = options.update_service_origin;
  if (options.manifest_limits) app_state->launcher_api.manifest_limits = *options.manifest_limits;
  if (options.game_update_key_hex)
    app_state->update_keys.primary_hex = *options.game_update_key_hex;
  app_state->updater_service_available = true;
  app_state->startup_notification = std::make_shared<Locked<std::optional<AppNotification>>>();
  // The poller starts here, so the first counts are on their way while the manifest loads.
  app_state->kv_api = kv_api_client::KvApiClient::create(
      [weak_app = std::weak_ptr<AppHandle>(app)](std::string_view event,
                                                 const nlohmann::ordered_json& payload) {
        // The weak pointer keeps the poller from prolonging the app's life; events that arrive
        // after the app is gone are dropped.
        if (auto a = weak_app.lock()) a->emit(event, payload);
      },
      game_services_base(options), game_services_options(options));

  // Only the catalogue's titles are kept: a manifest may list far more keys than
  // there are titles, and each entry kept costs several times its text.
  std::vector<std::string> unknown_keys;
  // Counts every rejected key, while unknown_keys holds at most the first 20. With 25 unknown
  // keys, 20 are named and the log adds "5 more".
  std::size_t unknown = 0;
  auto entries = app_state->launcher_api.fetch_launcher_manifest([&](const std::string& key) {
    if (catalogue::parse_game_id(key)) return true;
    // Logged by an excerpt: a key is as long as the manifest makes it.
    if (unknown_keys.size() < UNKNOWN_KEYS_LOGGED) unknown_keys.push_back(base::text::excerpt(key));
    ++unknown;
    return false;
  });
  if (entries) {
    for (const auto& key : unknown_keys)
      base::error(TARGET, "Failed to parse {} into known title. Old version?", key);
    if (unknown > unknown_keys.size()) {
      base::error(TARGET, "{} more keys of no known title in the manifest",
                  unknown - unknown_keys.size());
    }
    for (auto& entry : *entries) {
      // The dereference relies on the filter above having kept only keys that parse. std::move is
      // just a cast here, so entry.key is still intact when it is parsed. If two keys parse to the
      // same title, the later entry wins.
      app_state->manifest.insert_or_assign(*catalogue::parse_game_id(entry.key), std::move(entry));
    }
  } else {
    base::error(TARGET, "Failed to fetch launcher manifest: {}", entries.error().text());
    // Not fatal: start-up continues with an empty manifest and a notice left in
    // startup_notification.
    app_state->updater_service_available = false;
    *app_state->startup_notification->lock() = AppNotification{
        NotificationLevel::Error,
        i18n::translate_or(app->translations(), "notification.offline_mode", OFFLINE_NOTICE)};
  }

  // WEBSITE_BASE_URL, when set, moves the website for this run.
  auto website = website_trpc_client::WebsiteTrpcClient::create(options.website_origin);
  if (!website)
    abort_startup("Failed to initialize website tRPC client", website.error().display_text());
  app_state->website =
      std::make_shared<const website_trpc_client::WebsiteTrpcClient>(std::move(*website));

  // From here on the database is reached only through this lock; the local `database` has been
  // moved from.
  app_state->database = std::make_shared<Locked<db::Database>>(std::move(*database));
  // Registered only once the database and website client are set, so code that gets the state from
  // the app never finds them null.
  app->manage(app_state);

  std::optional<std::string> saved_locale;
  {
    // The inner scope releases the database lock before set_locale runs.
    auto db = app->app_state()->database->lock();
    // A read error or a missing value leaves saved_locale empty, and the app keeps the locale it
    // has.
    if (auto value = db->get_config("locale"); value && *value)
      saved_locale = i18n::normalize_locale(**value);
  }
  if (saved_locale) app->set_locale(*saved_locale);

  if (app_state->updater_service_available) {
    content::warm_news_cache(app_state->launcher_api, app_state->database,
                             {catalogue::LISTED_TITLES.begin(), catalogue::LISTED_TITLES.end()});
  }
}

void setup_app(const std::shared_ptr<AppHandle>& app, const BootstrapOptions& options) {
  platform::release_large_blocks_when_freed();
  // The release feed lives on the update service; follow it when it was moved.
  auto self_update = options.self_update;
  // A moved update service replaces the whole self_update settings, including any the caller put
  // in the options.
  if (options.update_service_origin != build_config::UPDATE_SERVICE_ORIGIN) {
    self_update = kv_launcher_lib::self_update::build_settings(options.update_service_origin);
  }
  bootstrap_app_state(app, options);
  if (app->app_state()->updater_service_available) {
    // Captured by value because the task may outlive this call; the shared pointer keeps the app
    // alive until the update run ends.
    base::spawn([app, self_update] { run_self_update(app, self_update); });
  }
}

void shutdown_app(const std::shared_ptr<AppHandle>& app) {
  // The state is null if shutdown comes before bootstrap has registered it; then there is nothing
  // to stop.
  if (auto app_state = app->app_state(); app_state && app_state->kv_api) app_state->kv_api->stop();
}

}  // namespace kv_launcher_lib::launcher::bootstrap
