#pragma once
// One game update from its start to its end. At most one runs for the user: a
// session is refused while another of this process runs, or while another
// launcher of the user sharing the work-folder base holds the lock file beside
// it. The session owns that base: when it ends, the base goes with everything
// in it (leftovers of earlier updates of any game too), and only then may the
// next update start.
//
// The launcher's own restart after a self-update must not cut an update off
// half installed: it takes a RestartHold, which waits for the running session
// to end and keeps new ones from starting (they wait in begin) until released;
// normally never, since the process ends.
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "game_updater/update_error.hpp"
#include "platform/file.hpp"

namespace kv_launcher_lib::game_updater {

inline constexpr const char* WORK_DIR_NAME = "kv-updater";
inline constexpr const char* ARCHIVE_FILE_NAME = "client_files.zip";
inline constexpr const char* UNPACKED_DIR_NAME = "unpacked";
inline constexpr const char* UPDATE_RUNNING = "Another update is already running";

// Why no session began: another update runs (its own progress is on show), or
// the lock file cannot be used, which no update may run without.
struct SessionRefused {
  bool another_runs = false;
  UpdateError error;
};

// The work folder of one game, open below the base; every name in it is
// reached through `dir`, so a link planted on the way is never followed.
struct WorkDir {
  platform::UniqueFd dir;
  std::filesystem::path path;  // for log records only
};

class [[nodiscard]] RestartHold {
 public:
  RestartHold(RestartHold&& other) noexcept;
  RestartHold& operator=(RestartHold&&) = delete;
  ~RestartHold();

 private:
  friend class UpdateSession;
  RestartHold() = default;
  bool active_ = true;
};

class [[nodiscard]] UpdateSession {
 public:
  // Refused while another update runs or the lock file cannot be used (that
  // text names the file and says it may be removed). Waits while a restart
  // holds updates back.
  static std::expected<UpdateSession, SessionRefused> begin(const std::filesystem::path& work_base);
  // Closes the gate to new sessions, then waits until none runs.
  static RestartHold hold_for_restart();

  UpdateSession(UpdateSession&& other) noexcept;
  UpdateSession& operator=(UpdateSession&&) = delete;
  ~UpdateSession();

  // Removes the work-folder base (a failure is ignored) and lets the next
  // update start; the destructor does it when not called before.
  void end();

  std::filesystem::path work_dir(std::string_view game_id) const;
  // Opens (creating) the base and the game's folder in it; a link at either
  // name is removed first (the launcher's own folder), never followed.
  std::expected<WorkDir, UpdateError> open_work_dir(std::string_view game_id) const;
  std::filesystem::path archive_file(std::string_view game_id) const;
  std::filesystem::path unpacked_dir(std::string_view game_id) const;

 private:
  explicit UpdateSession(std::filesystem::path work_base) : work_base_(std::move(work_base)) {}
  std::filesystem::path work_base_;
  std::optional<platform::FileLock> lock_;
  bool active_ = true;
};

}  // namespace kv_launcher_lib::game_updater
