#include "game_updater/backup.hpp"

#include <array>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/logging.hpp"
#include "base/try.hpp"
#include "game_updater/restore_record.hpp"
#include "game_updater/unpack.hpp"
#include "game_updater/update_error.hpp"
#include "platform/file.hpp"

namespace kv_launcher_lib::game_updater {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view TARGET = "kv_launcher_lib::game_updater";

IoResult fail(const std::error_code& ec) {
  return std::unexpected(io_error_text(ec));
}
IoResult fail(const platform::FileResult& r) {
  if (r) return {};
  return std::unexpected(io_error_text(r.error()));
}

// Metadata read following links: nullopt when nothing is there. Any other
// failure (a name too long, no access) is an error, never "missing": skipping
// such a path would report a file as installed that is not.
std::expected<std::optional<fs::file_status>, std::string> status_of(const fs::path& p) {
  std::error_code ec;
  auto st = fs::status(p, ec);
  if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory)
    return std::nullopt;
  if (ec) return std::unexpected(io_error_text(ec));
  if (!fs::exists(st)) return std::nullopt;
  return st;
}

PathKind kind_from(const std::optional<fs::file_status>& st) {
  if (!st) return PathKind::Missing;
  return fs::is_directory(*st) ? PathKind::Folder : PathKind::File;
}

fs::path marker_of(const fs::path& backup_dir) {
  return backup_dir / RESTORE_MARKER_NAME;
}

bool has_marker(const fs::path& backup_dir) {
  return platform::path_info(marker_of(backup_dir), false).has_value();
}

// The marker, the backup folder's entry of it and the game folder's entry of
// the backup folder reach the disk before any file moves: after a power cut a
// moved file is always found by its marked backup.
// The marker holds the record of what the install places, so the record is on
// disk whenever the marker is.
IoResult set_marker(const fs::path& backup_dir, const RestoreRecord& record, const SyncOp& sync) {
  const fs::path marker = marker_of(backup_dir);
  auto file = platform::create_file(marker, platform::Create::Replace, 0600);
  if (!file) return fail(file.error());
  TRY(fail(platform::write_all(*file, encode_restore_record(record))));
  if (auto err = file->close_checked()) return fail(err);
  TRY(sync(marker, SyncKind::FileData));
  TRY(sync(backup_dir, SyncKind::Folder));
  return sync(backup_dir.parent_path(), SyncKind::Folder);
}

// Whatever moved into the game folder is on disk before the marker goes (one
// flush of its file system costs least when many files moved), and the
// marker's removal is on disk before anyone relies on it: a marker lost to a
// power cut while the version is stored would put back old files under a new
// version, and a moved file lost after the marker went would be gone.
IoResult clear_marker(const fs::path& backup_dir, const SyncOp& sync) {
  TRY(sync(backup_dir.parent_path(), SyncKind::FileSystem));
  std::error_code ec;
  fs::remove(marker_of(backup_dir), ec);
  if (ec) return fail(ec);
  return sync(backup_dir, SyncKind::Folder);
}

// Removes a backup folder that carries no marker: nothing in it is needed.
IoResult drop_backup(const fs::path& backup_dir) {
  std::error_code ec;
  fs::remove_all(backup_dir, ec);
  if (ec) return fail(ec);
  return {};
}

fs::path partial_of(const fs::path& target) {
  fs::path temp = target;
  temp += PARTIAL_FILE_SUFFIX;
  return temp;
}

// Far above the record of any update (a path per file), far below memory.
constexpr std::size_t MAX_RECORD_BYTES = 64 << 20;

// The record of an interrupted install, or nullopt when the marker holds none
// that can be trusted (an earlier version's empty marker, or damage).
std::optional<RestoreRecord> read_record(const fs::path& backup_dir) {
  auto file = platform::open_read(marker_of(backup_dir), platform::Links::Refuse);
  if (!file) return std::nullopt;
  std::string bytes;
  std::array<std::byte, 64 * 1024> buf;
  for (;;) {
    auto n = platform::read_some(*file, buf);
    if (!n || bytes.size() + *n > MAX_RECORD_BYTES) return std::nullopt;
    if (*n == 0) break;
    bytes.append(reinterpret_cast<const char*>(buf.data()), *n);
  }
  return decode_restore_record(bytes);
}

// A regular file of that name goes (a link or folder is not the update's);
// a missing one is no error.
IoResult remove_placed_file(const fs::path& path, const char* why) {
  auto info = platform::path_info(path, false);
  if (!info) {
    if (info.error() == std::errc::no_such_file_or_directory ||
        info.error() == std::errc::not_a_directory)
      return {};
    return fail(info.error());
  }
  if (info->kind != platform::FileKind::Regular) return {};
  base::info(TARGET, "Removing {}, {}", path.string(), why);
  std::error_code ec;
  fs::remove(path, ec);
  if (ec) return fail(ec);
  return {};
}

// Undoes what an install placed, by its record, once the saved files are
// back: the files it added (those the backup held no original for), the
// temporary files of copies cut off midway, and the folders it created when
// nothing else is in them. Nothing else is removed: a user's file that only
// shares a name pattern stays.
IoResult remove_placed(const fs::path& install_dir, const RestoreRecord& record,
                       const std::set<fs::path>& saved) {
  for (const auto& rel : record.added) {
    if (saved.contains(rel.lexically_normal())) continue;
    TRY(remove_placed_file(install_dir / rel, "added by the update"));
  }
  for (const auto& rel : record.partial_names())
    TRY(remove_placed_file(install_dir / rel, "the rest of a copy cut off"));
  for (auto it = record.new_folders.rbegin(); it != record.new_folders.rend(); ++it) {
    // Not empty, or not there: either way nothing of the update's is left in it.
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(install_dir / *it, ec)))
      fs::remove(install_dir / *it, ec);
  }
  return {};
}

// Moves every file of a backup that a failed rollback or an interrupted update
// left behind back into the install folder; renames need no free space.
// Answers how many files went back.
std::expected<std::size_t, std::string> restore_from_backup(const fs::path& install_dir,
                                                            const fs::path& backup_dir) {
  std::vector<fs::path> saved;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(backup_dir, ec), end; !ec && it != end;
       it.increment(ec)) {
    // Lexical: a saved link must go back as the link, not as what it names.
    const fs::path rel = it->path().lexically_relative(backup_dir);
    if (rel == RESTORE_MARKER_NAME || fs::is_directory(it->symlink_status(ec))) continue;
    saved.push_back(rel);
  }
  if (ec) return std::unexpected(io_error_text(ec));
  // Without a record, only the temporary names of the saved files are known.
  const RestoreRecord record = read_record(backup_dir).value_or(RestoreRecord{{}, saved, {}});
  for (const auto& rel : saved) {
    base::info(TARGET, "Restoring {} from the backup of an earlier update",
               (install_dir / rel).string());
    TRY(ensure_parent_dir(install_dir / rel));
    TRY(rename_file(backup_dir / rel, install_dir / rel));
  }
  std::set<fs::path> saved_names;
  for (const auto& rel : saved) saved_names.insert(rel.lexically_normal());
  TRY(remove_placed(install_dir, record, saved_names));
  TRY(clear_marker(backup_dir, sync_path));
  return saved.size();
}

// A file-system step that throws (allocation, library faults) reports like a
// blocking job that ended abnormally.
template <typename F>
IoResult guarded(F&& f) {
  try {
    return f();
  } catch (...) {
    return std::unexpected(std::string(BACKGROUND_TASK_FAILED));
  }
}

}  // namespace

fs::path backup_dir_of(const fs::path& install_dir) {
  return install_dir / BACKUP_DIR_NAME;
}

bool backup_left(const fs::path& install_dir) {
  auto info = platform::path_info(backup_dir_of(install_dir), false);
  return info && info->kind == platform::FileKind::Directory;
}

IoResult ensure_parent_dir(const fs::path& path) {
  const fs::path parent = path.parent_path();
  if (parent.empty()) return {};
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return fail(ec);
  return {};
}

IoResult copy_file_replace(const fs::path& from, const fs::path& to) {
  return fail(platform::copy_file_replace(from, to));
}

IoResult rename_file(const fs::path& from, const fs::path& to) {
  return fail(platform::rename_replace(from, to));
}

IoResult sync_path(const fs::path& path, SyncKind kind) {
  switch (kind) {
    case SyncKind::FileData: {
      auto file = platform::open_read(path);
      if (!file) return fail(file.error());
      return fail(platform::sync_data(*file));
    }
    case SyncKind::Folder: return fail(platform::sync_dir(path));
    case SyncKind::FileSystem: return fail(platform::sync_file_system(path));
  }
  return {};
}

IoResult copy_into_place(const fs::path& from, const fs::path& to, const SyncOp& sync,
                         const FileOp& rename) {
  const fs::path temp = partial_of(to);
  IoResult placed = copy_file_replace(from, temp);
  if (placed) placed = sync(temp, SyncKind::FileData);
  if (placed) placed = rename(temp, to);
  if (!placed) platform::remove_file(temp);
  return placed;
}

IoResult place_file(const fs::path& from, const fs::path& to) {
  auto moved = platform::rename_replace(from, to);
  if (moved || moved.error() != std::errc::cross_device_link) return fail(moved);
  return copy_into_place(from, to);
}

IoResult prepare_backup_dir(const fs::path& backup_dir) {
  return guarded([&]() -> IoResult {
    // Not followed: a link here could point the emptying below at any folder.
    auto info = platform::path_info(backup_dir, false);
    if (!info) {
      if (info.error() != std::errc::no_such_file_or_directory) return fail(info.error());
      std::error_code ec;
      fs::create_directories(backup_dir, ec);
      if (ec) return fail(ec);
      return {};
    }
    if (info->kind == platform::FileKind::Symlink) {
      return std::unexpected(
          fmt::format("backup path is a symbolic link at {}", backup_dir.string()));
    }
    if (info->kind != platform::FileKind::Directory) {
      return std::unexpected(
          fmt::format("backup path is not a directory at {}", backup_dir.string()));
    }
    // The game's own files still wait in here: they go back before anything
    // may be removed.
    if (auto r = restore_pending_backup(backup_dir.parent_path()); !r)
      return std::unexpected(r.error());
    // A folder whose removal after its restore failed goes now, or the next
    // marker would claim what is still in it.
    if (platform::path_info(backup_dir, false)) TRY(drop_backup(backup_dir));
    std::error_code ec;
    fs::create_directories(backup_dir, ec);
    if (ec) return fail(ec);
    return {};
  });
}

std::expected<InstallSurvey, std::string> survey_install(const fs::path& install_dir,
                                                         const fs::path& unpacked_dir,
                                                         const std::vector<fs::path>& files) {
  InstallSurvey survey;
  auto result = guarded([&]() -> IoResult {
    survey.listed.reserve(files.size());
    for (const auto& rel : files) {
      const PathKind installed = kind_from(TRY(status_of(install_dir / rel)));
      const PathKind unpacked = kind_from(TRY(status_of(unpacked_dir / rel)));
      survey.listed.push_back({rel, installed, unpacked});
      if (installed == PathKind::File || unpacked != PathKind::File) continue;
      fs::path folder;
      for (const auto& part : rel.lexically_normal().parent_path()) {
        folder /= part;
        if (!survey.parents.contains(folder))
          survey.parents[folder] = kind_from(TRY(status_of(install_dir / folder)));
      }
    }
    survey.version_file = kind_from(TRY(status_of(install_dir / VERSION_FILE_NAME)));
    return {};
  });
  if (!result) return std::unexpected(result.error());
  return survey;
}

IoResult backup_install_files(const InstallPlan& plan, const FileOp& rename, const SyncOp& sync) {
  const fs::path backup_dir = backup_dir_of(plan.install_dir);
  std::vector<std::pair<fs::path, fs::path>> moved;
  auto result = guarded([&]() -> IoResult {
    auto move = [&](const fs::path& rel, bool log) -> IoResult {
      const fs::path from = plan.install_dir / rel;
      const fs::path to = backup_dir / rel;
      TRY(ensure_parent_dir(to));
      if (log) base::info(TARGET, "Backing up {}", to.string());
      TRY(rename(from, to));
      moved.emplace_back(from, to);
      return {};
    };
    for (const auto& rel : plan.replaced()) TRY(move(rel, true));
    if (plan.saves_version_file) TRY(move(VERSION_FILE_NAME, false));
    return {};
  });
  if (!result) {
    // Leave the game folder as it was, not half moved into the backup.
    bool all_back = true;
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
      if (auto r = rename_file(it->second, it->first); !r) {
        all_back = false;
        base::warn(TARGET, "Could not move {} back from the backup: {}", it->first.string(),
                   r.error());
      }
    }
    if (all_back) (void)clear_marker(backup_dir, sync);
  }
  return result;
}

IoResult apply_update_files(const InstallPlan& plan, const FileOp& place) {
  return guarded([&]() -> IoResult {
    base::info(TARGET, "Applying update...");
    for (const auto& file : plan.files) {
      const fs::path target = plan.install_dir / file.path;
      TRY(ensure_parent_dir(target));
      base::info(TARGET, "\tUpdating {}", target.string());
      TRY(place(plan.unpacked_dir / file.path, target));
    }
    base::info(TARGET, "Update applied successfully");
    return {};
  });
}

IoResult rollback_update_files(const InstallPlan& plan, const FileOp& rename, const SyncOp& sync) {
  return guarded([&]() -> IoResult {
    const fs::path backup_dir = backup_dir_of(plan.install_dir);
    std::set<fs::path> saved;
    // Moved, not copied: a rollback after a full disk must not need free space.
    auto move_back = [&](const fs::path& rel) -> IoResult {
      const fs::path target = plan.install_dir / rel;
      TRY(ensure_parent_dir(target));
      saved.insert(rel.lexically_normal());
      return rename(backup_dir / rel, target);
    };
    for (const auto& rel : plan.replaced()) TRY(move_back(rel));
    if (plan.saves_version_file) TRY(move_back(VERSION_FILE_NAME));
    TRY(remove_placed(plan.install_dir, restore_record_of(plan), saved));
    return clear_marker(backup_dir, sync);
  });
}

std::expected<std::size_t, std::string> restore_pending_backup(const fs::path& install_dir) {
  const fs::path backup_dir = backup_dir_of(install_dir);
  std::size_t restored = 0;
  std::optional<std::string> not_removed;
  auto result = guarded([&]() -> IoResult {
    // Not followed: only a folder of our own holds the game's files.
    auto info = platform::path_info(backup_dir, false);
    if (!info) {
      if (info.error() == std::errc::no_such_file_or_directory) return {};
      return fail(info.error());
    }
    if (info->kind != platform::FileKind::Directory) return {};
    if (!has_marker(backup_dir)) {
      base::info(TARGET, "Removing {}: the game folder is whole without it", backup_dir.string());
      if (auto dropped = drop_backup(backup_dir); !dropped) not_removed = dropped.error();
      return {};
    }
    restored = TRY(restore_from_backup(install_dir, backup_dir));
    base::info(TARGET, "Restored {} files of an interrupted update in {}", restored,
               install_dir.string());
    // Unmarked now: a failure here leaves a folder the next start removes.
    if (auto dropped = drop_backup(backup_dir); !dropped)
      base::warn(TARGET, "Update backup cleanup failed: {}", dropped.error());
    return {};
  });
  if (not_removed) {
    return std::unexpected(
        fmt::format("the backup {} of an earlier update could not be removed: {}",
                    backup_dir.string(), *not_removed));
  }
  if (!result) {
    return std::unexpected(
        fmt::format("files of an earlier failed update wait in {} and could not be put back: {}",
                    backup_dir.string(), result.error()));
  }
  return restored;
}

void remove_backup_dir(const fs::path& install_dir) {
  const fs::path backup_dir = backup_dir_of(install_dir);
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(backup_dir, ec))) return;
  if (has_marker(backup_dir)) {
    base::warn(TARGET, "Update backup kept: it holds game files that were not put back");
    return;
  }
  fs::remove_all(backup_dir, ec);
  if (ec) base::warn(TARGET, "Update backup cleanup failed: {}", io_error_text(ec));
}

std::expected<InstallPlan, std::string> prepare_install(const fs::path& install_dir,
                                                        const fs::path& unpacked_dir,
                                                        const std::vector<fs::path>& files,
                                                        std::string version) {
  const fs::path backup_dir = backup_dir_of(install_dir);
  base::info(TARGET, "Creating backup at {}", backup_dir.string());
  auto planned = [&]() -> std::expected<InstallPlan, std::string> {
    if (auto dir = platform::open_dir(install_dir, platform::Links::Follow); !dir)
      return std::unexpected(io_error_text(dir.error()));
    TRY(prepare_backup_dir(backup_dir));
    // Read after the preparation: it may have put back files of an earlier update.
    const InstallSurvey survey = TRY(survey_install(install_dir, unpacked_dir, files));
    return plan_install(install_dir, unpacked_dir, survey, std::move(version));
  }();
  if (!planned) return std::unexpected(fmt::format("update backup failed: {}", planned.error()));
  const auto replaced = planned->replaced();
  const auto added = planned->added();
  base::info(TARGET, "Install plan: {} files replaced, {} added, version file {}", replaced.size(),
             added.size(), planned->saves_version_file ? "saved" : "not saved");
  base::debug(TARGET, "Replaced: {}", format_path_list(replaced));
  base::debug(TARGET, "Added: {}", format_path_list(added));
  return planned;
}

std::expected<void, std::string> execute_install(const InstallPlan& plan, const InstallOps& ops) {
  const fs::path backup_dir = backup_dir_of(plan.install_dir);
  // Set before the first file moves and cleared only once every file is where
  // it belongs: a backup that still carries it holds the game's own files.
  auto backup = [&]() -> IoResult {
    TRY(guarded([&] { return set_marker(backup_dir, restore_record_of(plan), ops.sync); }));
    return backup_install_files(plan, ops.rename, ops.sync);
  };
  if (auto backed = backup(); !backed)
    return std::unexpected(fmt::format("update backup failed: {}", backed.error()));
  base::info(TARGET, "Backup completed");

  IoResult applied = apply_update_files(plan, ops.place);
  if (applied) applied = guarded([&] { return clear_marker(backup_dir, ops.sync); });
  if (applied) return {};
  IoResult rolled = rollback_update_files(plan, ops.rename, ops.sync);
  if (rolled)
    return std::unexpected(
        fmt::format("update apply failed: {}; rollback completed", applied.error()));
  return std::unexpected(fmt::format("update apply failed: {}; rollback also failed: {}",
                                     applied.error(), rolled.error()));
}

std::expected<void, std::string> install_update_files(const fs::path& install_dir,
                                                      const fs::path& unpacked_dir,
                                                      const std::vector<fs::path>& files,
                                                      const InstallOps& ops) {
  const InstallPlan plan = TRY(prepare_install(install_dir, unpacked_dir, files, {}));
  return execute_install(plan, ops);
}

}  // namespace kv_launcher_lib::game_updater
