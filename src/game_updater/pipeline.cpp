#include "game_updater/pipeline.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/crypto/sha256.hpp"
#include "base/http/client.hpp"
#include "base/logging.hpp"
#include "base/runtime.hpp"
#include "base/text/ascii.hpp"
#include "base/text/hex.hpp"
#include "catalogue/known_title.hpp"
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

std::atomic<bool> update_running{false};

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

bool update_in_progress() {
  return update_running.load();
}

std::optional<UpdateGuard> UpdateGuard::acquire(const fs::path& work_base) {
  if (update_running.exchange(true)) return std::nullopt;
  UpdateGuard guard;
  guard.owns_flag_ = true;
  // A lock file that cannot be opened or locked leaves the in-process flag and
  // the install-folder lock; only a lock held elsewhere refuses the update.
  auto lock = platform::FileLock::try_acquire(work_base.parent_path() /
                                              (std::string(WORK_DIR_NAME) + ".lock"));
  if (lock && !*lock) return std::nullopt;
  if (lock) guard.lock_ = std::move(*lock);
  return guard;
}

UpdateGuard::UpdateGuard(UpdateGuard&& o) noexcept
    : lock_(std::move(o.lock_)), owns_flag_(std::exchange(o.owns_flag_, false)) {}

UpdateGuard::~UpdateGuard() {
  lock_.reset();
  if (owns_flag_) update_running.store(false);
}

std::string_view step_name(UpdateStep step) {
  switch (step) {
    case UpdateStep::CheckingVersion: return "CheckingVersion";
    case UpdateStep::Downloading: return "Downloading";
    case UpdateStep::VerifyingChecksum: return "VerifyingChecksum";
    case UpdateStep::VerifyingSignature: return "VerifyingSignature";
    case UpdateStep::Unpacking: return "Unpacking";
    case UpdateStep::Installing: return "Installing";
    case UpdateStep::Finalizing: return "Finalizing";
    case UpdateStep::Done: return "Done";
  }
  return "Finalizing";
}

nlohmann::ordered_json to_json(const UpdateProgress& p) {
  nlohmann::ordered_json j;
  j["game_id"] = p.game_id;
  j["step"] = step_name(p.step);
  j["progress"] =
      p.progress ? nlohmann::ordered_json(*p.progress) : nlohmann::ordered_json(nullptr);
  j["error"] = p.error ? nlohmann::ordered_json(*p.error) : nlohmann::ordered_json(nullptr);
  return j;
}

void emit_update_progress(const std::shared_ptr<launcher::AppHandle>& app,
                          const std::string& game_id, UpdateStep step,
                          std::optional<std::uint8_t> progress) {
  try {
    app->emit(UPDATE_PROGRESS_EVENT,
              to_json(UpdateProgress{game_id, step, progress, std::nullopt}));
  } catch (...) {
  }
}

void emit_update_error(const std::shared_ptr<launcher::AppHandle>& app, const std::string& game_id,
                       UpdateStep step, const UpdateError& error) {
  try {
    app->emit(UPDATE_PROGRESS_EVENT,
              to_json(UpdateProgress{game_id, step, std::nullopt, error.display()}));
  } catch (...) {
  }
}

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

std::expected<std::string, UpdateError> download_update_archive(
    const std::shared_ptr<launcher::AppHandle>& app, const std::string& game_id,
    const std::string& url, const fs::path& archive, SignedArchiveStream* signature) {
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

  base::http::StreamHandlers handlers;
  handlers.on_response = [&](long status, std::optional<std::uint64_t> length) {
    if (status < 200 || status > 299) {
      failure = UpdateError::aborted(fmt::format("failed to download update artifact: HTTP {}",
                                                 base::http::status_text(status)));
      return false;
    }
    total = length;
    std::error_code ec;
    fs::create_directories(archive.parent_path(), ec);
    if (ec) {
      failure = UpdateError::filesystem(ec);
      return false;
    }
    auto created = platform::create_file(archive, platform::Create::Replace, 0600);
    if (!created) {
      failure = UpdateError::filesystem(created.error());
      return false;
    }
    file = std::move(*created);
    return true;
  };
  handlers.on_data = [&](const char* data, std::size_t size) {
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
    if (total)
      emit_update_progress(app, game_id, UpdateStep::Downloading,
                           download_percent(downloaded, *total));
    return true;
  };

  // No time-out and no retry: a large archive on a slow line must not be cut off.
  auto status = base::http::stream(url, base::http::RequestOptions{}, handlers);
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

std::expected<void, UpdateError> run_game_update(const std::shared_ptr<launcher::AppHandle>& app,
                                                 launcher::state::AppState& state,
                                                 const std::string& game_id, const UpdateKeys& keys,
                                                 const fs::path& work_base) {
  emit_update_progress(app, game_id, UpdateStep::CheckingVersion, std::nullopt);

  const auto title = catalogue::parse_game_id(game_id);
  if (!title) return std::unexpected(UpdateError::aborted("Invalid game id"));

  const auto entry = state.manifest.find(*title);
  if (entry == state.manifest.end()) {
    base::warn(TARGET, "No game data in manifest data. We aren't suppose to hit this warn at all");
    return std::unexpected(UpdateError::aborted("No data for the game in manifest"));
  }
  if (!entry->second.update_data) {
    base::warn(TARGET, "No update data. We aren't suppose to hit this warn at all");
    return std::unexpected(UpdateError::aborted("No update data for the game in manifest"));
  }
  const launcher_api_client::UpdateData& update = *entry->second.update_data;

  std::optional<db::GameRecord> record;
  try {
    auto db = state.database->lock();
    auto row = db->get_game_entry(std::string(catalogue::title_slug(*title)));
    if (!row) return std::unexpected(UpdateError::db(row.error().message));
    record = std::move(*row);
  } catch (const std::exception& e) {
    return std::unexpected(UpdateError::db(e.what()));
  }
  if (!record) return std::unexpected(UpdateError::aborted("Game is not installed"));
  if (record->version && *record->version == update.version) {
    return std::unexpected(UpdateError::aborted("Game is already up to date"));
  }

  // The game's own folder is never created here: a folder that is not where
  // the row says would receive the files while the game stays untouched. Its
  // lock keeps a second launcher of the user, whatever its folders, off it.
  std::optional<platform::FileLock> install_lock;
  if (record->local_path) {
    auto dir = platform::open_dir(fs::path(*record->local_path), platform::Links::Follow);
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
    install_lock = std::move(*lock);
  }

  const fs::path work_dir = work_base / game_id;
  const fs::path archive = work_dir / ARCHIVE_FILE_NAME;
  const fs::path unpacked = work_dir / UNPACKED_DIR_NAME;

  emit_update_progress(app, game_id, UpdateStep::Downloading, 0);
  SignedArchiveStream signature;
  auto digest = blocking([&] {
    return download_update_archive(app, game_id, update.update_url, archive, &signature);
  });
  if (!digest) return std::unexpected(digest.error());

  emit_update_progress(app, game_id, UpdateStep::VerifyingChecksum, std::nullopt);
  if (auto r = checksum_matches(*digest, update.sha256); !r) return r;

  emit_update_progress(app, game_id, UpdateStep::VerifyingSignature, std::nullopt);
  if (auto r = verify_archive(signature, keys); !r) return r;

  emit_update_progress(app, game_id, UpdateStep::Unpacking, std::nullopt);
  auto files = blocking([&] { return extract_update_zip(archive, unpacked); });
  if (!files) return std::unexpected(files.error());

  emit_update_progress(app, game_id, UpdateStep::Installing, std::nullopt);
  if (!record->local_path)
    return std::unexpected(UpdateError::aborted("Game install path is missing"));
  const fs::path install_dir(*record->local_path);
  auto installed = blocking([&]() -> std::expected<void, UpdateError> {
    auto r = install_update_files(install_dir, unpacked, *files);
    if (!r) return std::unexpected(UpdateError::aborted(r.error()));
    return {};
  });
  if (!installed) return installed;

  emit_update_progress(app, game_id, UpdateStep::Finalizing, std::nullopt);
  try {
    auto db = state.database->lock();
    if (auto r = db->update_game_version(*title, update.version); !r) {
      return std::unexpected(UpdateError::db(r.error().message));
    }
  } catch (const std::exception& e) {
    return std::unexpected(UpdateError::db(e.what()));
  }

  blocking([&]() -> std::expected<void, UpdateError> {
    remove_backup_dir(install_dir);
    return {};
  });

  emit_update_progress(app, game_id, UpdateStep::Done, std::nullopt);
  return {};
}

}  // namespace kv_launcher_lib::game_updater
