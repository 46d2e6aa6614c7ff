#include "game_updater/update_session.hpp"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

namespace kv_launcher_lib::game_updater {
namespace {

namespace fs = std::filesystem;

// What this process knows of its updates: whether one runs, and how many
// restarts wait for it to end.
struct Sessions {
  std::mutex mutex;
  std::condition_variable changed;
  bool running = false;
  std::size_t restart_holds = 0;
};

Sessions& sessions() {
  static Sessions s;
  return s;
}

void change(const std::function<void(Sessions&)>& f) {
  auto& s = sessions();
  {
    std::lock_guard lock(s.mutex);
    f(s);
  }
  s.changed.notify_all();
}

}  // namespace

RestartHold::RestartHold(RestartHold&& other) noexcept
    : active_(std::exchange(other.active_, false)) {}

RestartHold::~RestartHold() {
  if (active_) change([](Sessions& s) { --s.restart_holds; });
}

RestartHold UpdateSession::hold_for_restart() {
  auto& s = sessions();
  std::unique_lock lock(s.mutex);
  ++s.restart_holds;
  s.changed.wait(lock, [&] { return !s.running; });
  return RestartHold();
}

std::optional<UpdateSession> UpdateSession::begin(const fs::path& work_base) {
  {
    auto& s = sessions();
    std::unique_lock lock(s.mutex);
    s.changed.wait(lock, [&] { return s.restart_holds == 0; });
    if (s.running) return std::nullopt;
    s.running = true;
  }
  auto release = [] { change([](Sessions& s) { s.running = false; }); };
  // A lock file that cannot be opened or locked leaves this process's own
  // guard and the install-folder lock; only a lock held elsewhere refuses, and
  // then the base belongs to the other launcher's update.
  std::optional<platform::FileLock> held;
  try {
    auto lock = platform::FileLock::try_acquire(work_base.parent_path() /
                                                (std::string(WORK_DIR_NAME) + ".lock"));
    if (lock && !*lock) {
      release();
      return std::nullopt;
    }
    if (lock) held = std::move(*lock);
  } catch (...) {
    release();
    throw;
  }
  UpdateSession session(work_base);
  session.lock_ = std::move(held);
  return session;
}

UpdateSession::UpdateSession(UpdateSession&& other) noexcept
    : work_base_(std::move(other.work_base_)),
      lock_(std::move(other.lock_)),
      active_(std::exchange(other.active_, false)) {}

UpdateSession::~UpdateSession() {
  end();
}

void UpdateSession::end() {
  if (!std::exchange(active_, false)) return;
  std::error_code ec;
  fs::remove_all(work_base_, ec);
  lock_.reset();
  change([](Sessions& s) { s.running = false; });
}

fs::path UpdateSession::work_dir(std::string_view game_id) const {
  return work_base_ / game_id;
}

fs::path UpdateSession::archive_file(std::string_view game_id) const {
  return work_dir(game_id) / ARCHIVE_FILE_NAME;
}

fs::path UpdateSession::unpacked_dir(std::string_view game_id) const {
  return work_dir(game_id) / UNPACKED_DIR_NAME;
}

}  // namespace kv_launcher_lib::game_updater
