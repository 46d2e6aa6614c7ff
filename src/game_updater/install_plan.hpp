#pragma once
// What installing an unpacked update does to a game folder, decided once from
// what the two folders held before anything moved: the backup, the apply and a
// rollback all walk this one plan instead of looking at the disk again, so a
// rollback puts back exactly what the backup took.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kv_launcher_lib::game_updater {

// The game folder's record of its installed version, saved with the replaced files.
inline constexpr const char* VERSION_FILE_NAME = "version";

// A path's kind with links followed.
enum class PathKind { Missing, File, Folder };

struct SurveyedPath {
  std::filesystem::path path;  // relative, as the unpacking listed it
  PathKind installed = PathKind::Missing;
  PathKind unpacked = PathKind::Missing;
};

// The facts the plan is made from, read in one pass over the listed paths.
struct InstallSurvey {
  std::vector<SurveyedPath> listed;  // in the unpacking's order
  PathKind version_file = PathKind::Missing;
  // The folders above the listed files in the game folder, by relative path.
  std::map<std::filesystem::path, PathKind> parents;
};

enum class FileAction {
  Replace,  // the game's file is saved into the backup, then the new one put in its place
  Add,      // nothing of the game's is there to save
};

struct PlannedFile {
  std::filesystem::path path;  // relative to both folders
  FileAction action = FileAction::Add;
  bool operator==(const PlannedFile&) const = default;
};

struct InstallPlan {
  std::filesystem::path install_dir;
  std::filesystem::path unpacked_dir;
  // The version stored once the files are in (empty when the caller stores none).
  std::string version;
  // In the unpacking's order, which the apply follows.
  std::vector<PlannedFile> files;
  // The game folder's "version" file goes into the backup beside the replaced files.
  bool saves_version_file = false;
  // Folders the game folder lacks above added files, parents first: the
  // apply creates them, and putting the old version back removes them when
  // nothing else came into them.
  std::vector<std::filesystem::path> new_folders;

  std::vector<std::filesystem::path> replaced() const;
  std::vector<std::filesystem::path> added() const;
};

// Pure. Only what the update brings as a file is planned: a listed path that
// the unpacked folder holds as a folder or not at all leaves the game's file
// alone. A path listed twice is planned once. The version file is saved
// unless the update replaces it as a listed file anyway.
InstallPlan plan_install(const std::filesystem::path& install_dir,
                         const std::filesystem::path& unpacked_dir, const InstallSurvey& survey,
                         std::string version);

}  // namespace kv_launcher_lib::game_updater
