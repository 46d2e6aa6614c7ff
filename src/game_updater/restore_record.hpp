#pragma once
// What the restore marker holds: the names an install places in the game
// folder, written and synced before the first file moves, so that putting the
// old version back (after a kill, a power cut or a failed apply) removes
// exactly what the update brought and nothing of the user's.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game_updater/install_plan.hpp"

namespace kv_launcher_lib::game_updater {

struct RestoreRecord {
  std::vector<std::filesystem::path> added;        // files the game folder did not hold
  std::vector<std::filesystem::path> replaced;     // files whose originals go into the backup
  std::vector<std::filesystem::path> new_folders;  // created for added files, parents first
  bool operator==(const RestoreRecord&) const = default;

  // Every planned name and the temporary name of a copy to it.
  std::vector<std::filesystem::path> partial_names() const;
};

RestoreRecord restore_record_of(const InstallPlan& plan);

std::string encode_restore_record(const RestoreRecord& record);
// nullopt for an empty marker (written by an earlier version of the launcher),
// a damaged one, or one naming a path that could leave the game folder
// (absolute, "..", ".", an empty part, or inside the backup folder).
std::optional<RestoreRecord> decode_restore_record(std::string_view bytes);

}  // namespace kv_launcher_lib::game_updater
