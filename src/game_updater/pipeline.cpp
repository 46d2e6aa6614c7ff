#include "game_updater/pipeline.hpp"

#include <algorithm>
#include <exception>
#include <functional>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/crypto/sha256.hpp"
#include "base/http/client.hpp"
#include "base/logging.hpp"
#include "base/runtime.hpp"
#include "base/text/ascii.hpp"
#include "base/text/hex.hpp"
#include "base/try.hpp"
#include "game_updater/backup.hpp"
#include "game_updater/signed_archive.hpp"
#include "game_updater/unpack.hpp"
#include "platform/file.hpp"
#include "platform/known_folders.hpp"

namespace kv_launcher_lib::game_updater {
namespace {

namespace fs = std::filesystem;
using platform::UniqueFd;
constexpr std::string_view TARGET = LOG_TARGET;

// Runs one file-system job on the blocking pool; a job that throws ends like
// one the pool lost.
template <typename F>
auto blocking(F work) -> std::invoke_result_t<F> {
  try {
    return base::run_blocking(std::move(work));
  } catch (...) {
    return std::unexpected(UpdateError::filesystem(BACKGROUND_TASK_FAILED));
  }
}

constexpr std::size_t WRITE_BUFFER = 1 << 20;

// The signature block and the zip part's hash came with the download.
std::expected<void, UpdateError> verify_archive(const SignedArchiveStream& archive,
                                                const UpdateKeys& keys) {
  auto primary = select_update_verify_key(keys.primary_hex);
  if (!primary) return std::unexpected(UpdateError::verify_key_config(primary.error()));
  auto legacy = prepare_legacy_key(keys.legacy_hex);
  if (!legacy) return std::unexpected(UpdateError::verify_key_config(legacy.error()));
  const VerifyKey list[] = {*primary, *legacy};
  auto checked = archive.verify(list);
  if (!checked) {
    base::error(TARGET, "Failed to verify update signature - {}", checked.error());
    return std::unexpected(UpdateError::signature_invalid());
  }
  return {};
}

}  // namespace

std::expected<void, UpdateError> checksum_matches(std::string_view computed,
                                                  std::string_view expected) {
  base::debug(TARGET, "Generated checksum: {}", computed);
  base::debug(TARGET, "From update checksum: {}", expected);
  if (base::text::equals_ignoring_ascii_case(computed, expected)) return {};
  return std::unexpected(UpdateError::checksum_mismatch());
}

std::uint8_t download_percent(std::uint64_t downloaded, std::uint64_t total) {
  if (total == 0) return downloaded == 0 ? 0 : 100;
  const double p = static_cast<double>(downloaded) / static_cast<double>(total) * 100.0;
  return static_cast<std::uint8_t>(std::clamp(p, 0.0, 100.0));
}

std::expected<fs::path, UpdateError> updater_work_dir() {
  auto temp = platform::user_temp_dir();
  if (!temp) return std::unexpected(UpdateError::filesystem(temp.error()));
  return *temp / WORK_DIR_NAME;
}

namespace {

using ArchiveCreator = std::function<platform::FileExpected<UniqueFd>()>;

std::expected<std::string, UpdateError> download_into(const UpdateProgressSink& progress,
                                                      const std::string& url,
                                                      const fs::path& archive,
                                                      const ArchiveCreator& create_archive,
                                                      SignedArchiveStream* signature,
                                                      const base::http::Limits& limits) {
  base::debug(TARGET, "Begin file download into {}", archive.string());
  base::crypto::Sha256 sha;

  std::optional<UpdateError> failure;
  UniqueFd file;
  std::optional<std::uint64_t> total;
  std::uint64_t downloaded = 0;
  // Pieces of the body are small: gathering them spares most write calls.
  std::vector<char> pending;
  pending.reserve(WRITE_BUFFER);
  auto flush = [&]() -> platform::FileResult {
    auto w = platform::write_all(file, std::string_view(pending.data(), pending.size()));
    pending.clear();
    return w;
  };

  // Exceptions must not unwind through the HTTP library's C frames: they are
  // carried past it and thrown again.
  std::exception_ptr thrown;
  auto carried = [&thrown](auto handler) {
    return [&thrown, handler](auto... args) {
      try {
        return handler(args...);
      } catch (...) {
        thrown = std::current_exception();
        return false;
      }
    };
  };

  base::http::StreamHandlers handlers;
  handlers.on_response = carried([&](long status, std::optional<std::uint64_t> length) {
    if (status < 200 || status > 299) {
      failure = UpdateError::aborted(fmt::format("failed to download update artifact: HTTP {}",
                                                 base::http::status_text(status)));
      return false;
    }
    total = length;
    auto created = create_archive();
    if (!created) {
      failure = UpdateError::filesystem(created.error());
      return false;
    }
    file = std::move(*created);
    return true;
  });
  handlers.on_data = carried([&](const char* data, std::size_t size) {
    if (!sha.update(std::string_view(data, size))) {
      failure = UpdateError::download();
      return false;
    }
    if (signature) signature->update(std::span(reinterpret_cast<const std::uint8_t*>(data), size));
    pending.insert(pending.end(), data, data + size);
    if (pending.size() >= WRITE_BUFFER) {
      if (auto w = flush(); !w) {
        failure = UpdateError::filesystem(w.error());
        return false;
      }
    }
    downloaded += size;
    if (total) progress.step(UpdateStep::Downloading, download_percent(downloaded, *total));
    return true;
  });

  // No overall time-out and no retry: a large archive on a slow line must not be cut off.
  auto status = base::http::stream(url, limits.options(), handlers);
  if (thrown) std::rethrow_exception(thrown);
  if (failure) return std::unexpected(*failure);
  if (!status) {
    base::debug(TARGET, "Download of {} failed: {}", url, status.error());
    return std::unexpected(UpdateError::download());
  }
  if (!file) return std::unexpected(UpdateError::download());
  if (auto w = flush(); !w) return std::unexpected(UpdateError::filesystem(w.error()));
  if (auto err = file.close_checked()) return std::unexpected(UpdateError::filesystem(err));

  auto digest = sha.finish();
  if (!digest) return std::unexpected(UpdateError::download());
  return base::text::to_hex(*digest);
}

}  // namespace

std::expected<std::string, UpdateError> download_update_archive(const UpdateProgressSink& progress,
                                                                const std::string& url,
                                                                const fs::path& archive,
                                                                SignedArchiveStream* signature,
                                                                const base::http::Limits& limits) {
  auto create = [&]() -> platform::FileExpected<UniqueFd> {
    std::error_code ec;
    fs::create_directories(archive.parent_path(), ec);
    if (ec) return std::unexpected(ec);
    return platform::create_file(archive, platform::Create::Replace, 0600);
  };
  return download_into(progress, url, archive, create, signature, limits);
}

std::expected<std::string, UpdateError> download_update_archive(const UpdateProgressSink& progress,
                                                                const std::string& url,
                                                                const WorkDir& work,
                                                                SignedArchiveStream* signature,
                                                                const base::http::Limits& limits) {
  auto create = [&] {
    return platform::create_file_at(work.dir, ARCHIVE_FILE_NAME, platform::Create::Replace, 0600);
  };
  return download_into(progress, url, work.path / ARCHIVE_FILE_NAME, create, signature, limits);
}

namespace {

// The game's row against the announced version.
std::expected<InstalledGame, UpdateError> check_installed(GameRowStore& rows,
                                                          const std::string& version) {
  std::optional<InstalledGame> installed;
  try {
    auto row = rows.read();
    if (!row) return std::unexpected(UpdateError::db(row.error()));
    installed = std::move(*row);
  } catch (const std::exception& e) {
    return std::unexpected(UpdateError::db(e.what()));
  }
  if (!installed) return std::unexpected(UpdateError::aborted("Game is not installed"));
  if (installed->version && *installed->version == version) {
    return std::unexpected(UpdateError::aborted("Game is already up to date"));
  }
  return *installed;
}

// The game's own folder is never created here: a folder that is not where the
// row says would receive the files while the game stays untouched. Its lock
// keeps a second launcher of the user, whatever its folders, off it.
std::expected<std::optional<platform::FileLock>, UpdateError> lock_install_dir(
    const std::optional<std::string>& local_path) {
  if (!local_path) return std::nullopt;
  auto dir = platform::open_dir(fs::path(*local_path), platform::Links::Follow);
  if (!dir) {
    if (dir.error() == std::errc::no_such_file_or_directory ||
        dir.error() == std::errc::not_a_directory) {
      return std::unexpected(UpdateError::aborted(INSTALL_DIR_MISSING));
    }
    return std::unexpected(UpdateError::filesystem(dir.error()));
  }
  auto lock = platform::FileLock::try_acquire(std::move(*dir));
  if (!lock) return std::unexpected(UpdateError::filesystem(lock.error()));
  if (!*lock) return std::unexpected(UpdateError::aborted(UPDATE_RUNNING));
  return std::move(*lock);
}

// The game's own files that an interrupted update left in its backup go back
// before this update may end for any other reason.
std::expected<void, UpdateError> restore_interrupted(const std::optional<std::string>& local_path) {
  if (!local_path) return {};
  return blocking([&]() -> std::expected<void, UpdateError> {
    if (auto r = restore_pending_backup(fs::path(*local_path)); !r)
      return std::unexpected(UpdateError::aborted(r.error()));
    return {};
  });
}

// The digest against the manifest's, then the signature block.
std::expected<void, UpdateError> verify_download(const UpdateProgressSink& progress,
                                                 const std::string& digest,
                                                 const std::string& expected_sha256,
                                                 const SignedArchiveStream& signature,
                                                 const UpdateKeys& keys) {
  progress.step(UpdateStep::VerifyingChecksum);
  TRY(checksum_matches(digest, expected_sha256));
  progress.step(UpdateStep::VerifyingSignature);
  return verify_archive(signature, keys);
}

// The plan is made once the backup folder is ready, then carried out.
std::expected<InstallPlan, UpdateError> install(const fs::path& install_dir,
                                                const fs::path& unpacked,
                                                const std::vector<fs::path>& files,
                                                const std::string& version, const InstallOps& ops) {
  return blocking([&]() -> std::expected<InstallPlan, UpdateError> {
    auto plan = prepare_install(install_dir, unpacked, files, version);
    if (!plan) return std::unexpected(UpdateError::aborted(plan.error()));
    if (auto done = execute_install(*plan, ops); !done)
      return std::unexpected(UpdateError::aborted(done.error()));
    return std::move(*plan);
  });
}

// A fresh unpack folder: left-overs of an update that was killed while
// unpacking would stand in the way of files that are only ever created new.
// Then the archive is unpacked into it and removed.
std::expected<std::pair<UniqueFd, std::vector<fs::path>>, UpdateError> unpack(const WorkDir& work) {
  return blocking([&]() -> std::expected<std::pair<UniqueFd, std::vector<fs::path>>, UpdateError> {
    auto opened = [&]() -> platform::FileExpected<std::pair<UniqueFd, UniqueFd>> {
      TRY(platform::remove_tree_at(work.dir, UNPACKED_DIR_NAME));
      auto unpacked = TRY(platform::open_or_make_dir_at(work.dir, UNPACKED_DIR_NAME));
      auto archive = TRY(platform::open_read_at(work.dir, ARCHIVE_FILE_NAME));
      return std::pair{std::move(unpacked), std::move(archive)};
    }();
    if (!opened) return std::unexpected(UpdateError::filesystem(opened.error()));
    auto& [unpacked, archive] = *opened;
    auto files = TRY(extract_update_zip(archive, unpacked, platform::path_through(unpacked)));
    // Of no use once unpacked: gone before the install flushes the file system,
    // its bytes are never written out for nothing.
    (void)platform::remove_file_at(work.dir, ARCHIVE_FILE_NAME);
    return std::pair{std::move(unpacked), std::move(files)};
  });
}

std::expected<void, UpdateError> store_version(GameRowStore& rows, const std::string& version) {
  try {
    if (auto r = rows.store_version(version); !r)
      return std::unexpected(UpdateError::db(r.error()));
  } catch (const std::exception& e) {
    return std::unexpected(UpdateError::db(e.what()));
  }
  return {};
}

}  // namespace

std::expected<void, UpdateError> run_game_update(const UpdateSession& session,
                                                 const UpdateProgressSink& progress,
                                                 const launcher_api_client::UpdateData& update,
                                                 GameRowStore& row, const UpdateKeys& keys,
                                                 const InstallOps& ops) {
  const InstalledGame installed = TRY(check_installed(row, update.version));
  const auto install_lock = TRY(lock_install_dir(installed.local_path));
  TRY(restore_interrupted(installed.local_path));

  progress.step(UpdateStep::Downloading, 0);
  // Every name in the work folder is reached through it: a link planted on the
  // way since start-up is never followed.
  const WorkDir work = TRY(blocking([&] { return session.open_work_dir(progress.game_id()); }));
  SignedArchiveStream signature;
  const std::string digest =
      TRY(download_update_archive(progress, update.update_url, work, &signature));
  TRY(verify_download(progress, digest, update.sha256, signature, keys));

  progress.step(UpdateStep::Unpacking);
  const auto [unpacked, files] = TRY(unpack(work));

  progress.step(UpdateStep::Installing);
  if (!installed.local_path)
    return std::unexpected(UpdateError::aborted("Game install path is missing"));
  const InstallPlan plan = TRY(
      install(*installed.local_path, platform::path_through(unpacked), files, update.version, ops));

  progress.step(UpdateStep::Finalizing);
  auto stored = store_version(row, plan.version);
  // The installed files are on disk and the marker is gone: the backup is of
  // no use whether or not the version could be stored.
  blocking([&]() -> std::expected<void, UpdateError> {
    remove_backup_dir(plan.install_dir);
    return {};
  });
  if (!stored) {
    base::error(TARGET, "Version {} not stored: {}", plan.version, stored.error().detail);
    return std::unexpected(UpdateError::version_not_stored(std::move(stored.error().detail)));
  }

  progress.step(UpdateStep::Done);
  return {};
}

void restore_interrupted_updates(const std::vector<fs::path>& install_dirs) {
  std::vector<fs::path> pending;
  for (const auto& dir : install_dirs) {
    if (backup_left(dir)) pending.push_back(dir);
  }
  auto work_base = updater_work_dir();
  if (!work_base) {
    if (!pending.empty())
      base::warn(TARGET, "Interrupted updates left for later: {}", work_base.error().display());
    return;
  }
  std::error_code ec;
  // The session removes the work folder of an update that never ended as it ends.
  if (pending.empty() && !fs::exists(fs::symlink_status(*work_base, ec))) return;
  // The locks of an update: a running one (another launcher of the user) owns
  // its backup, and ends by putting it back itself.
  auto session = UpdateSession::begin(*work_base);
  if (!session) {
    if (!session.error().another_runs) {
      base::error(TARGET, "Update folders left as they are: {}", session.error().error.display());
    } else if (!pending.empty()) {
      base::warn(TARGET, "Interrupted updates left for later: {}", UPDATE_RUNNING);
    }
    return;
  }
  for (const auto& dir : pending) {
    auto lock = lock_install_dir(dir.string());
    if (!lock) {
      base::warn(TARGET, "Interrupted update in {} left for later: {}", dir.string(),
                 lock.error().display());
      continue;
    }
    if (auto restored = restore_pending_backup(dir); !restored)
      base::error(TARGET, "Interrupted update in {} not undone: {}", dir.string(),
                  restored.error());
  }
}

}  // namespace kv_launcher_lib::game_updater
