#pragma once
// Installing unpacked update files into a game folder behind a backup folder
// ".kv_bak" by a plan (install_plan.hpp), with the saved files moved back when
// installing fails.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "game_updater/install_plan.hpp"

namespace kv_launcher_lib::game_updater {

inline constexpr const char* BACKUP_DIR_NAME = ".kv_bak";
// Inside the backup folder while it holds files that belong in the game folder;
// such a backup is put back and never removed. A backup folder without it is
// of no more use: the game folder is whole (old or new) without it. It holds
// the record of the names the install places (restore_record.hpp).
inline constexpr const char* RESTORE_MARKER_NAME = ".kv_restore_pending";
// Added to the name of a file copied in from another file system while it is
// written; only a whole, synced copy is renamed to its real name.
inline constexpr const char* PARTIAL_FILE_SUFFIX = ".kv_partial";

// Results carry the I/O error's text ("... (os error N)" or a message of ours).
using IoResult = std::expected<void, std::string>;

// The file operations that move data; tests replace them to make a chosen
// step fail.
using FileOp =
    std::function<IoResult(const std::filesystem::path& from, const std::filesystem::path& to)>;
// Copies one file over whatever file is at `to` (a link there is not followed).
IoResult copy_file_replace(const std::filesystem::path& from, const std::filesystem::path& to);
IoResult rename_file(const std::filesystem::path& from, const std::filesystem::path& to);

// What reaches the disk when: the install's order depends on these, and tests
// record them.
enum class SyncKind {
  FileData,    // a file's bytes
  Folder,      // a folder's entries
  FileSystem,  // everything written to the file system holding the path
};
using SyncOp = std::function<IoResult(const std::filesystem::path& path, SyncKind kind)>;
IoResult sync_path(const std::filesystem::path& path, SyncKind kind);

// Copies `from` beside `to` under a temporary name, puts its bytes on disk and
// only then renames it over `to`: `to` is never half written, even by a kill
// or a full disk. A failed copy leaves no temporary file.
IoResult copy_into_place(const std::filesystem::path& from, const std::filesystem::path& to,
                         const SyncOp& sync = sync_path, const FileOp& rename = rename_file);
// Puts an unpacked file in place: moved when both folders share a file system,
// else by copy_into_place.
IoResult place_file(const std::filesystem::path& from, const std::filesystem::path& to);

struct InstallOps {
  FileOp place = place_file;
  FileOp rename = rename_file;
  SyncOp sync = sync_path;
};

std::filesystem::path backup_dir_of(const std::filesystem::path& install_dir);
// Whether `install_dir` holds a backup folder, with or without the marker.
bool backup_left(const std::filesystem::path& install_dir);

// Makes the backup folder ready (an earlier backup is put back when marked
// (or the install is refused), then replaced by an empty one), then reads both folders once and
// plans the install; the plan is logged. Failure text: "update backup failed: {}".
std::expected<InstallPlan, std::string> prepare_install(
    const std::filesystem::path& install_dir, const std::filesystem::path& unpacked_dir,
    const std::vector<std::filesystem::path>& files, std::string version);

// Carries out a plan: backup, apply, and on a failed apply the rollback of the
// same plan. The marker and the backup folder are on disk before the first file
// moves, and every file placed is on disk before the marker goes; its removal
// is on disk when this answers. Success, or the failure text: "update backup failed: {}",
// "update apply failed: {}; rollback completed" or
// "update apply failed: {}; rollback also failed: {}".
std::expected<void, std::string> execute_install(const InstallPlan& plan,
                                                 const InstallOps& ops = {});

// prepare_install, then execute_install.
std::expected<void, std::string> install_update_files(
    const std::filesystem::path& install_dir, const std::filesystem::path& unpacked_dir,
    const std::vector<std::filesystem::path>& files, const InstallOps& ops = {});

// The kinds of the listed paths in both folders and of the version file.
std::expected<InstallSurvey, std::string> survey_install(
    const std::filesystem::path& install_dir, const std::filesystem::path& unpacked_dir,
    const std::vector<std::filesystem::path>& files);
IoResult prepare_backup_dir(const std::filesystem::path& backup_dir);
// On failure, the files moved so far are moved back before the error is answered.
IoResult backup_install_files(const InstallPlan& plan, const FileOp& rename = rename_file,
                              const SyncOp& sync = sync_path);
IoResult apply_update_files(const InstallPlan& plan, const FileOp& place = place_file);
// Moves the saved files of the plan back, so it needs no free space, and
// removes the files and folders the plan added.
IoResult rollback_update_files(const InstallPlan& plan, const FileOp& rename = rename_file,
                               const SyncOp& sync = sync_path);
// When the backup folder carries the restore marker (an update ended, or was
// killed, between moving the game's files out and finishing), moves every file
// it holds back into the game folder, removes what the marker's record says the
// install placed (added files with no original in the backup, the temporary
// files of its copies, its new folders when empty; with no readable record only
// the temporary files of the saved names), clears the marker once all that is
// on disk and removes the folder; each file is logged. A backup folder without the marker is
// removed (logged). Answers how many files went back. The caller holds the game folder's lock.
std::expected<std::size_t, std::string> restore_pending_backup(
    const std::filesystem::path& install_dir);
// Failures are logged and swallowed; a backup that still holds the game's
// files is kept.
void remove_backup_dir(const std::filesystem::path& install_dir);
IoResult ensure_parent_dir(const std::filesystem::path& path);

}  // namespace kv_launcher_lib::game_updater
