/*
 * Collects the install folders recorded for the known titles and passes them to the game updater's
 * repair in one call.
 */
#include "launcher/interrupted_updates.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include "base/logging.hpp"
#include "catalogue/known_title.hpp"
#include "game_updater/pipeline.hpp"

namespace kv_launcher_lib::launcher {

void restore_interrupted_updates(db::Database& db) {
  namespace gu = game_updater;
  std::vector<std::filesystem::path> install_dirs;
  for (const auto title : catalogue::ALL_TITLES) {
    auto row = db.get_game_entry(std::string(catalogue::title_slug(title)));
    if (!row) {
      // An unreadable row skips only its own game; the others still get their repair.
      base::warn(gu::LOG_TARGET, "Game row of {} not read: {}", catalogue::title_slug(title),
                 row.error().message);
      continue;
    }
    // No row, no path and an empty path are all passed over.
    if (*row && (*row)->local_path && !(*row)->local_path->empty())
      install_dirs.emplace_back(*(*row)->local_path);
  }
  gu::restore_interrupted_updates(install_dirs);
}

}  // namespace kv_launcher_lib::launcher
