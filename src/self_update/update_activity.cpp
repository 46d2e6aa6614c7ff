/*
 * Counts running game updates and restart holds in one process-wide record under a mutex. begin
 * waits until there are no holds before it counts up, while wait_until_idle counts its hold first
 * and then waits for the running updates to end. The tokens they return take the count back when
 * destroyed. A thread that keeps one kind of token while it asks for the other blocks itself.
 */
#include "self_update/update_activity.hpp"

#include <condition_variable>
#include <mutex>

namespace kv_launcher_lib::self_update {
namespace {

struct Activity {
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t running = 0;
  std::size_t holds = 0;
};

Activity& activity() {
  static Activity a;
  return a;
}

void end_running() {
  auto& a = activity();
  {
    std::lock_guard lock(a.mutex);
    --a.running;
  }
  // Both waits share this condition variable but test different counts, so waking a single thread
  // could pick the wrong one.
  a.changed.notify_all();
}

void release_hold() {
  auto& a = activity();
  {
    std::lock_guard lock(a.mutex);
    --a.holds;
  }
  a.changed.notify_all();
}

}  // namespace

GameUpdateActivity::Scope::Scope(Scope&& other) noexcept : active_(other.active_) {
  // The count moves along with the token; the emptied one must not lower it again.
  other.active_ = false;
}

GameUpdateActivity::Scope& GameUpdateActivity::Scope::operator=(Scope&& other) noexcept {
  if (this != &other) {
    if (active_) end_running();
    active_ = other.active_;
    other.active_ = false;
  }
  return *this;
}

GameUpdateActivity::Scope::~Scope() {
  if (active_) end_running();
}

GameUpdateActivity::IdleHold::IdleHold(IdleHold&& other) noexcept : active_(other.active_) {
  other.active_ = false;
}

GameUpdateActivity::IdleHold& GameUpdateActivity::IdleHold::operator=(IdleHold&& other) noexcept {
  if (this != &other) {
    if (active_) release_hold();
    active_ = other.active_;
    other.active_ = false;
  }
  return *this;
}

GameUpdateActivity::IdleHold::~IdleHold() {
  if (active_) release_hold();
}

GameUpdateActivity::Scope GameUpdateActivity::begin() {
  auto& a = activity();
  std::unique_lock lock(a.mutex);
  // The test and the increment happen under one lock, so no hold can slip in between them.
  a.changed.wait(lock, [&] { return a.holds == 0; });
  ++a.running;
  return Scope();
}

GameUpdateActivity::IdleHold GameUpdateActivity::wait_until_idle() {
  auto& a = activity();
  std::unique_lock lock(a.mutex);
  ++a.holds;
  a.changed.wait(lock, [&] { return a.running == 0; });
  return IdleHold();
}

std::size_t GameUpdateActivity::running() {
  auto& a = activity();
  std::lock_guard lock(a.mutex);
  return a.running;
}

}  // namespace kv_launcher_lib::self_update
