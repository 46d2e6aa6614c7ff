#include "game_updater/backup.hpp"

#include <cerrno>
#include <optional>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/logging.hpp"
#include "game_updater/update_error.hpp"
#include "platform/file.hpp"

namespace kv_launcher_lib::game_updater {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view TARGET = "kv_launcher_lib::game_updater";

IoResult fail(const std::error_code& ec) { return std::unexpected(io_error_text(ec)); }
IoResult fail(const platform::FileResult& r) {
  if (r) return {};
  return std::unexpected(io_error_text(r.error()));
}

// Metadata read following links: nullopt when it cannot be read.
std::optional<fs::file_status> status_of(const fs::path& p) {
  std::error_code ec;
  auto st = fs::status(p, ec);
  if (ec || !fs::exists(st)) return std::nullopt;
  return st;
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

fs::path backup_dir_of(const fs::path& install_dir) { return install_dir / BACKUP_DIR_NAME; }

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

IoResult rename_file(const fs::path& from, const fs::path& to) { return fail(platform::rename_replace(from, to)); }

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
      return std::unexpected(fmt::format("backup path is a symbolic link at {}", backup_dir.string()));
    }
    if (info->kind != platform::FileKind::Directory) {
      return std::unexpected(fmt::format("backup path is not a directory at {}", backup_dir.string()));
    }
    std::error_code ec;
    for (fs::directory_iterator it(backup_dir, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code tec;
      const fs::file_status s = it->symlink_status(tec);
      if (tec) return fail(tec);
      std::error_code rec;
      if (fs::is_directory(s)) {
        fs::remove_all(it->path(), rec);
      } else {
        fs::remove(it->path(), rec);
      }
      if (rec) return fail(rec);
    }
    if (ec) return fail(ec);
    return {};
  });
}

IoResult backup_install_files(const fs::path& install_dir, const fs::path& backup_dir,
                              const std::vector<fs::path>& files, const FileOp& rename) {
  std::vector<std::pair<fs::path, fs::path>> moved;
  auto result = guarded([&]() -> IoResult {
    auto move = [&](const fs::path& from, const fs::path& to, bool log) -> IoResult {
      if (auto r = ensure_parent_dir(to); !r) return r;
      if (log) base::info(TARGET, "Backing up {}", to.string());
      if (auto r = rename(from, to); !r) return r;
      moved.emplace_back(from, to);
      return {};
    };
    for (const auto& rel : files) {
      const fs::path source = install_dir / rel;
      auto st = status_of(source);
      if (!st || fs::is_directory(*st)) continue;
      if (auto r = move(source, backup_dir / rel, true); !r) return r;
    }
    const fs::path version = install_dir / VERSION_FILE_NAME;
    if (status_of(version)) {
      if (auto r = move(version, backup_dir / VERSION_FILE_NAME, false); !r) return r;
    }
    return {};
  });
  if (!result) {
    // Leave the game folder as it was, not half moved into the backup.
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
      if (auto r = rename_file(it->second, it->first); !r) {
        base::warn(TARGET, "Could not move {} back from the backup: {}", it->first.string(), r.error());
      }
    }
  }
  return result;
}

IoResult apply_update_files(const fs::path& unpacked_dir, const fs::path& install_dir,
                            const std::vector<fs::path>& files, const FileOp& copy) {
  return guarded([&]() -> IoResult {
    base::info(TARGET, "Applying update...");
    for (const auto& rel : files) {
      const fs::path source = unpacked_dir / rel;
      auto st = status_of(source);
      if (!st || fs::is_directory(*st)) continue;
      const fs::path target = install_dir / rel;
      if (auto r = ensure_parent_dir(target); !r) return r;
      base::info(TARGET, "\tUpdating {}", target.string());
      if (auto r = copy(source, target); !r) return r;
    }
    base::info(TARGET, "Update applied successfully");
    return {};
  });
}

IoResult rollback_update_files(const fs::path& install_dir, const std::vector<fs::path>& files,
                               const FileOp& copy) {
  return guarded([&]() -> IoResult {
    const fs::path backup_dir = backup_dir_of(install_dir);
    if (!status_of(backup_dir)) return {};
    for (const auto& rel : files) {
      const fs::path saved = backup_dir / rel;
      auto st = status_of(saved);
      if (!st || fs::is_directory(*st)) continue;
      const fs::path target = install_dir / rel;
      if (auto r = ensure_parent_dir(target); !r) return r;
      if (auto r = copy(saved, target); !r) return r;
    }
    const fs::path saved_version = backup_dir / VERSION_FILE_NAME;
    if (status_of(saved_version)) {
      const fs::path target = install_dir / VERSION_FILE_NAME;
      if (auto r = ensure_parent_dir(target); !r) return r;
      if (auto r = copy(saved_version, target); !r) return r;
    }
    return {};
  });
}

void remove_backup_dir(const fs::path& install_dir) {
  const fs::path backup_dir = backup_dir_of(install_dir);
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(backup_dir, ec))) return;
  fs::remove_all(backup_dir, ec);
  if (ec) base::warn(TARGET, "Update backup cleanup failed: {}", io_error_text(ec));
}

std::expected<void, std::string> install_update_files(const fs::path& install_dir, const fs::path& unpacked_dir,
                                                      const std::vector<fs::path>& files, const InstallOps& ops) {
  const fs::path backup_dir = backup_dir_of(install_dir);
  base::info(TARGET, "Creating backup at {}", backup_dir.string());
  IoResult backed = prepare_backup_dir(backup_dir);
  if (backed) backed = backup_install_files(install_dir, backup_dir, files, ops.rename);
  if (!backed) return std::unexpected(fmt::format("update backup failed: {}", backed.error()));
  base::info(TARGET, "Backup completed");

  IoResult applied = apply_update_files(unpacked_dir, install_dir, files, ops.copy);
  if (applied) return {};
  IoResult rolled = rollback_update_files(install_dir, files, ops.copy);
  if (rolled) return std::unexpected(fmt::format("update apply failed: {}; rollback completed", applied.error()));
  return std::unexpected(
      fmt::format("update apply failed: {}; rollback also failed: {}", applied.error(), rolled.error()));
}

}  // namespace kv_launcher_lib::game_updater
