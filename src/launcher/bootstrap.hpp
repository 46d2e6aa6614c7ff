#pragma once
#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/http/client.hpp"
#include "launcher/app_handle.hpp"
#include "self_update/updater.hpp"

namespace kv_launcher_lib::launcher::bootstrap {

struct BootstrapOptions {
  std::string update_service_origin;  // defaults to the build's origin
  std::string website_origin;         // defaults to the build's origin
  // The game-services API is under "<origin>/api/v2" of the website's built-in
  // origin (WEBSITE_BASE_URL does not move it); set only to move it for a run.
  std::optional<std::string> game_services_origin;
  // The player-count poller's pause between passes; the client's own unless a run sets one.
  std::optional<std::chrono::milliseconds> player_count_pause;
  // Bounds for the start-up manifest fetch (reaching one means offline mode); the
  // client's own unless a run sets them.
  std::optional<base::http::Limits> manifest_limits;
  // The primary key of the game-update archives (hexadecimal): the build's unless a runner
  // signs with its own; the legacy key is always the build's.
  std::optional<std::string> game_update_key_hex;
  // The launcher's own update: the application context's settings. When
  // `update_service_origin` is not the build's, the feed follows it there.
  kv_launcher_lib::self_update::Settings self_update =
      kv_launcher_lib::self_update::build_settings();
};

BootstrapOptions default_options();

[[nodiscard]] std::expected<std::filesystem::path, std::string> resolve_db_path();
void migrate_legacy_db(const std::filesystem::path& new_path);

// Builds AppState and registers it with `app`. Ends the process on the
// failures that make the launcher unusable (no database, bad website address).
void bootstrap_app_state(const std::shared_ptr<AppHandle>& app, const BootstrapOptions& options);

// The set-up hook: runs the bootstrap to completion, then starts the
// launcher's self-update when the update service answered.
void setup_app(const std::shared_ptr<AppHandle>& app, const BootstrapOptions& options);

// Stops the background work that would otherwise run until the process ends
// (the player-count poller), so that an orderly exit or a test ends cleanly.
void shutdown_app(const std::shared_ptr<AppHandle>& app);

}  // namespace kv_launcher_lib::launcher::bootstrap
