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
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/file.hpp"

namespace kv_launcher_lib::game_updater {

inline constexpr const char* WORK_DIR_NAME = "kv-updater";
inline constexpr const char* ARCHIVE_FILE_NAME = "client_files.zip";
inline constexpr const char* UNPACKED_DIR_NAME = "unpacked";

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
  // nullopt while another update runs. Waits while a restart holds updates back.
  static std::optional<UpdateSession> begin(const std::filesystem::path& work_base);
  // Closes the gate to new sessions, then waits until none runs.
  static RestartHold hold_for_restart();

  UpdateSession(UpdateSession&& other) noexcept;
  UpdateSession& operator=(UpdateSession&&) = delete;
  ~UpdateSession();

  // Removes the work-folder base (a failure is ignored) and lets the next
  // update start; the destructor does it when not called before.
  void end();

  std::filesystem::path work_dir(std::string_view game_id) const;
  std::filesystem::path archive_file(std::string_view game_id) const;
  std::filesystem::path unpacked_dir(std::string_view game_id) const;

 private:
  explicit UpdateSession(std::filesystem::path work_base) : work_base_(std::move(work_base)) {}
  std::filesystem::path work_base_;
  std::optional<platform::FileLock> lock_;
  bool active_ = true;
};

}  // namespace kv_launcher_lib::game_updater
