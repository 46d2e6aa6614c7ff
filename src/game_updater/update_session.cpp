/*
 * Lets one update at a time use the work folder and makes a restart wait for its end. Inside the
 * process a shared record holds a running flag and a count of restart holds, guarded by a mutex;
 * between processes a lock file does this job. begin claims the flag and then the file, and end
 * gives them back in reverse after deleting the work folder.
 */
#include "game_updater/update_session.hpp"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/logging.hpp"
#include "base/try.hpp"

namespace kv_launcher_lib::game_updater {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view TARGET = "kv_launcher_lib::game_updater";

// What this process knows of its updates: whether one runs, and how many
// restarts wait for it to end.
struct Sessions {
  std::mutex mutex;
  std::condition_variable changed;
  bool running = false;
  // A count and not a flag, as holds may overlap; begin goes on only when the last one is gone.
  std::size_t restart_holds = 0;
};

Sessions& sessions() {
  static Sessions s;
  return s;
}

// f runs with the mutex held and must not call change itself. Waiters are woken after the unlock,
// so they do not run straight into a locked mutex.
void change(const std::function<void(Sessions&)>& f) {
  auto& s = sessions();
  {
    std::lock_guard lock(s.mutex);
    f(s);
  }
  s.changed.notify_all();
}

// The launcher's own folder `name` in `dir`: a link in its place is removed
// (the link itself), never followed.
platform::FileExpected<platform::UniqueFd> own_dir_at(const platform::UniqueFd& dir,
                                                      const std::string& name) {
  auto opened = platform::open_or_make_dir_at(dir, name, 0700);
  if (opened) return opened;
  auto info = platform::path_info_at(dir, name);
  // Anything but a link stays in place, and the first error is returned.
  if (!info || info->kind != platform::FileKind::Symlink) return opened;
  base::warn(TARGET, "Removing the link {}: a work folder of the launcher goes there", name);
  TRY(platform::remove_file_at(dir, name));
  return platform::open_or_make_dir_at(dir, name, 0700);
}

}  // namespace

// The source becomes inactive, so the count drops once per hold.
RestartHold::RestartHold(RestartHold&& other) noexcept
    : active_(std::exchange(other.active_, false)) {}

RestartHold::~RestartHold() {
  if (active_) change([](Sessions& s) { --s.restart_holds; });
}

RestartHold UpdateSession::hold_for_restart() {
  auto& s = sessions();
  std::unique_lock lock(s.mutex);
  // Counted before the wait, so that begin starts no further update while this one runs out.
  ++s.restart_holds;
  s.changed.wait(lock, [&] { return !s.running; });
  return RestartHold();
}

std::expected<UpdateSession, SessionRefused> UpdateSession::begin(const fs::path& work_base) {
  const auto running = [] { return SessionRefused{true, UpdateError::aborted(UPDATE_RUNNING)}; };
  {
    auto& s = sessions();
    std::unique_lock lock(s.mutex);
    s.changed.wait(lock, [&] { return s.restart_holds == 0; });
    if (s.running) return std::unexpected(running());
    s.running = true;
  }
  // Each exit without a session must call this; otherwise later updates would be refused and a
  // restart would wait forever.
  auto release = [] { change([](Sessions& s) { s.running = false; }); };
  // Without the lock, another launcher's update may be using the base: a
  // lock file that cannot be opened or locked stops the update (and the
  // start-up clean-up) as surely as one held elsewhere.
  try {
    // Placed beside the work base, because end deletes the base while the lock is still held.
    const fs::path lock_file = work_base.parent_path() / (std::string(WORK_DIR_NAME) + ".lock");
    auto lock = platform::FileLock::try_acquire(lock_file);
    if (!lock) {
      release();
      return std::unexpected(SessionRefused{
          false, UpdateError::aborted(fmt::format(
                     "the update lock file {} cannot be used ({}); remove it if no other "
                     "launcher is running, then try again",
                     lock_file.string(), io_error_text(lock.error())))});
    }
    // The file is usable but locked elsewhere, which is reported like an update in this process.
    if (!*lock) {
      release();
      return std::unexpected(running());
    }
    UpdateSession session(work_base);
    session.lock_ = std::move(*lock);
    return session;
  } catch (...) {
    release();
    throw;
  }
}

UpdateSession::UpdateSession(UpdateSession&& other) noexcept
    : work_base_(std::move(other.work_base_)),
      lock_(std::move(other.lock_)),
      active_(std::exchange(other.active_, false)) {}

UpdateSession::~UpdateSession() {
  end();
}

void UpdateSession::end() {
  // Makes a second call harmless, as when the destructor follows an explicit end, and does nothing
  // for a moved-from session.
  if (!std::exchange(active_, false)) return;
  std::error_code ec;
  // Deleted before the lock is released, or another launcher could already be filling the folder.
  // A failure is ignored.
  fs::remove_all(work_base_, ec);
  lock_.reset();
  change([](Sessions& s) { s.running = false; });
}

fs::path UpdateSession::work_dir(std::string_view game_id) const {
  return work_base_ / game_id;
}

std::expected<WorkDir, UpdateError> UpdateSession::open_work_dir(std::string_view game_id) const {
  auto opened = [&]() -> platform::FileExpected<platform::UniqueFd> {
    // Links are followed up to the parent folder only; the two folders below it go through
    // own_dir_at.
    auto temp = TRY(platform::open_dir(work_base_.parent_path(), platform::Links::Follow));
    auto base = TRY(own_dir_at(temp, work_base_.filename().string()));
    return own_dir_at(base, std::string(game_id));
  }();
  if (!opened) return std::unexpected(UpdateError::filesystem(opened.error()));
  return WorkDir{std::move(*opened), work_dir(game_id)};
}

fs::path UpdateSession::archive_file(std::string_view game_id) const {
  return work_dir(game_id) / ARCHIVE_FILE_NAME;
}

fs::path UpdateSession::unpacked_dir(std::string_view game_id) const {
  return work_dir(game_id) / UNPACKED_DIR_NAME;
}

}  // namespace kv_launcher_lib::game_updater
