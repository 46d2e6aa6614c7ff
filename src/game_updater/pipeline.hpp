#pragma once
// The game update: manifest check, download with hashing, checksum and
// signature checks, unpacking, install with backup, version stored, with
// `update_progress` events for every step.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "build_config.hpp"
#include "game_updater/signed_archive.hpp"
#include "game_updater/update_error.hpp"
#include "game_updater/update_keys.hpp"
#include "launcher/app_handle.hpp"
#include "launcher/state.hpp"
#include "platform/file.hpp"

namespace kv_launcher_lib::game_updater {

inline constexpr std::string_view LOG_TARGET = "kv_launcher_lib::game_updater";
inline constexpr const char* UPDATE_PROGRESS_EVENT = "update_progress";
inline constexpr const char* WORK_DIR_NAME = "kv-updater";
inline constexpr const char* ARCHIVE_FILE_NAME = "client_files.zip";
inline constexpr const char* UNPACKED_DIR_NAME = "unpacked";
inline constexpr const char* UPDATE_RUNNING = "Another update is already running";
inline constexpr const char* INSTALL_DIR_MISSING = "Game install folder not found";

enum class UpdateStep {
  CheckingVersion,
  Downloading,
  VerifyingChecksum,
  VerifyingSignature,
  Unpacking,
  Installing,
  Finalizing,
  Done,
};

std::string_view step_name(UpdateStep step);

struct UpdateProgress {
  std::string game_id;
  UpdateStep step;
  std::optional<std::uint8_t> progress;
  std::optional<std::string> error;
};

// Keys in the order game_id, step, progress, error; absent values as null.
nlohmann::ordered_json to_json(const UpdateProgress& p);

void emit_update_progress(const std::shared_ptr<launcher::AppHandle>& app,
                          const std::string& game_id, UpdateStep step,
                          std::optional<std::uint8_t> progress);
void emit_update_error(const std::shared_ptr<launcher::AppHandle>& app, const std::string& game_id,
                       UpdateStep step, const UpdateError& error);

// Same length and equal ignoring ASCII case; otherwise ChecksumMismatch.
std::expected<void, UpdateError> checksum_matches(std::string_view computed,
                                                  std::string_view expected);

// Downloaded share in whole percent, truncated, clamped to 0..100.
std::uint8_t download_percent(std::uint64_t downloaded, std::uint64_t total);

// The work-folder base "kv-updater" in the user's own temporary folder.
std::expected<std::filesystem::path, UpdateError> updater_work_dir();

// Streams `url` into `archive`, hashing as it writes, and hands every byte to
// `signature` when given. Result: the SHA-256 as 64 lower-case hexadecimal digits.
std::expected<std::string, UpdateError> download_update_archive(
    const std::shared_ptr<launcher::AppHandle>& app, const std::string& game_id,
    const std::string& url, const std::filesystem::path& archive,
    SignedArchiveStream* signature = nullptr);

// Every step of one update; emits every event of a successful run but no
// failure event. `work_base` is the folder from updater_work_dir.
std::expected<void, UpdateError> run_game_update(const std::shared_ptr<launcher::AppHandle>& app,
                                                 launcher::state::AppState& state,
                                                 const std::string& game_id, const UpdateKeys& keys,
                                                 const std::filesystem::path& work_base);

// True while an update of this process runs (the launcher's own restart waits
// for it).
bool update_in_progress();

// One update at a time for the user: a flag for this process and a lock file
// beside the work-folder base for other launchers sharing that base. Held until
// the work folder is gone. (The game's own folder is locked by the update.)
class UpdateGuard {
 public:
  // nullopt while another update runs.
  static std::optional<UpdateGuard> acquire(const std::filesystem::path& work_base);
  UpdateGuard(UpdateGuard&& o) noexcept;
  UpdateGuard& operator=(UpdateGuard&&) = delete;
  ~UpdateGuard();

 private:
  UpdateGuard() = default;
  std::optional<platform::FileLock> lock_;
  bool owns_flag_ = false;
};

}  // namespace kv_launcher_lib::game_updater
