/*
 * Turns the survey into a plan without touching the disk. Each listed path that is unpacked as a
 * file becomes a Replace or an Add, and the Adds also yield the folders to create. `replaced` and
 * `added` filter that one list, so both keep its order.
 */
#include "game_updater/install_plan.hpp"

#include <set>

namespace kv_launcher_lib::game_updater {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> paths_with(const std::vector<PlannedFile>& files, FileAction action) {
  std::vector<fs::path> out;
  for (const auto& f : files) {
    if (f.action == action) out.push_back(f.path);
  }
  return out;
}

}  // namespace

std::vector<fs::path> InstallPlan::replaced() const {
  return paths_with(files, FileAction::Replace);
}

std::vector<fs::path> InstallPlan::added() const {
  return paths_with(files, FileAction::Add);
}

InstallPlan plan_install(const fs::path& install_dir, const fs::path& unpacked_dir,
                         const InstallSurvey& survey, std::string version) {
  InstallPlan plan{install_dir, unpacked_dir, std::move(version), {}, false, {}};
  std::set<fs::path> new_folders;
  std::set<fs::path> planned;
  bool replaces_version_file = false;
  for (const auto& p : survey.listed) {
    if (p.unpacked != PathKind::File) continue;
    const fs::path key = p.path.lexically_normal();
    // "a/./b" and "a/b" share one key; the first one listed wins, and the plan keeps its spelling.
    if (!planned.insert(key).second) continue;
    // A folder in the game where a file goes is not saved: putting the file
    // there fails, and the rollback then restores what was saved.
    const FileAction action = p.installed == PathKind::File ? FileAction::Replace : FileAction::Add;
    if (action == FileAction::Replace && key == VERSION_FILE_NAME) replaces_version_file = true;
    plan.files.push_back({p.path, action});
    if (action != FileAction::Add) continue;
    fs::path folder;
    for (const auto& part : key.parent_path()) {
      // For "a/b/c.txt" this tests "a", then "a/b", which puts parents first. A folder the survey
      // doesn't know is not counted as new.
      folder /= part;
      const auto known = survey.parents.find(folder);
      if (known != survey.parents.end() && known->second == PathKind::Missing &&
          new_folders.insert(folder).second) {
        plan.new_folders.push_back(folder);
      }
    }
  }
  // Saving it here as well would list the same file for the backup twice.
  plan.saves_version_file = survey.version_file != PathKind::Missing && !replaces_version_file;
  return plan;
}

}  // namespace kv_launcher_lib::game_updater
