#pragma once
// The game update: the game's row checked against the manifest's update,
// download with hashing, checksum and signature checks, unpacking, install by
// plan, version stored, with `update_progress` events for every step.
//
// It sees of the launcher only what it is handed: the event sink, the title's
// update data from the manifest and the game's row in the database.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/http/client.hpp"
#include "game_updater/backup.hpp"
#include "game_updater/progress.hpp"
#include "game_updater/signed_archive.hpp"
#include "game_updater/update_error.hpp"
#include "game_updater/update_keys.hpp"
#include "game_updater/update_session.hpp"
#include "launcher_api_client/manifest.hpp"

namespace kv_launcher_lib::game_updater {

inline constexpr std::string_view LOG_TARGET = "kv_launcher_lib::game_updater";
inline constexpr const char* INSTALL_DIR_MISSING = "Game install folder not found";

// A dead server fails at the connection; one that stops sending fails once no
// byte came for a while. A slow but moving download is never cut off: a large
// archive on a slow line has no overall deadline.
inline constexpr base::http::Limits DOWNLOAD_LIMITS{
    std::chrono::seconds(10), std::chrono::seconds(30), std::chrono::milliseconds(0)};

// What the game's launcher row says of its install.
struct InstalledGame {
  std::optional<std::string> version;
  std::optional<std::string> local_path;
};

// The game's row in the launcher's database. Each call is one statement, and
// the caller holds its database lock only for that. Errors are the database's
// own text.
class GameRowStore {
 public:
  virtual ~GameRowStore() = default;
  // nullopt: the game has no row (it is not installed).
  virtual std::expected<std::optional<InstalledGame>, std::string> read() = 0;
  // A missing row is no error.
  virtual std::expected<void, std::string> store_version(const std::string& version) = 0;
};

// Same length and equal ignoring ASCII case; otherwise ChecksumMismatch.
std::expected<void, UpdateError> checksum_matches(std::string_view computed,
                                                  std::string_view expected);

// Downloaded share in whole percent, truncated, clamped to 0..100.
std::uint8_t download_percent(std::uint64_t downloaded, std::uint64_t total);

// The work-folder base "kv-updater" in the user's own temporary folder.
std::expected<std::filesystem::path, UpdateError> updater_work_dir();

// Streams `url` into `archive` on the calling thread, hashing as it writes,
// and hands every byte to `signature` when given. Result: the SHA-256 as 64
// lower-case hexadecimal digits.
std::expected<std::string, UpdateError> download_update_archive(
    const UpdateProgressSink& progress, const std::string& url,
    const std::filesystem::path& archive, SignedArchiveStream* signature = nullptr,
    const base::http::Limits& limits = DOWNLOAD_LIMITS);
// The same into the archive file of `work`.
std::expected<std::string, UpdateError> download_update_archive(
    const UpdateProgressSink& progress, const std::string& url, const WorkDir& work,
    SignedArchiveStream* signature = nullptr, const base::http::Limits& limits = DOWNLOAD_LIMITS);

// The steps after the manifest check: from reading the game's row to Done.
// Emits every event of a successful run but no failure event. Its files go
// into the session's work folder; the download runs on the calling thread,
// the file work on the blocking pool. The version is stored only once the
// installed files are on disk, and the backup removed after it.
std::expected<void, UpdateError> run_game_update(const UpdateSession& session,
                                                 const UpdateProgressSink& progress,
                                                 const launcher_api_client::UpdateData& update,
                                                 GameRowStore& row, const UpdateKeys& keys,
                                                 const InstallOps& ops = {});

// At start-up: puts back the game's own files that an update killed midway
// left in the backups of these game folders and removes backups that are of
// no more use (restore_pending_backup), and removes the work folders of
// updates that never ended, under the locks an update holds, so it never meets
// one. A folder that is locked or cannot be restored is logged and left to its
// next update, which tries again.
void restore_interrupted_updates(const std::vector<std::filesystem::path>& install_dirs);

}  // namespace kv_launcher_lib::game_updater
