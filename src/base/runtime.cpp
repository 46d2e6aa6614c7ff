/*
 * Posts work to two thread pools, both created on first use under one mutex, and runs one-shot
 * timers on the blocking one. `shutdown` takes the pools out of the global before it joins them.
 */
#include "base/runtime.hpp"

#include <memory>
#include <mutex>
#include <thread>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>

namespace kv_launcher_lib::base {
namespace {

struct Pools {
  // hardware_concurrency may report 0, hence the lower bound.
  asio::thread_pool tasks{std::max(4u, std::thread::hardware_concurrency())};
  asio::thread_pool blocking{16};
};

std::mutex pools_mutex;
std::unique_ptr<Pools> pools;

Pools& get() {
  std::lock_guard lock(pools_mutex);
  if (!pools) pools = std::make_unique<Pools>();
  return *pools;
}

}  // namespace

void spawn(std::function<void()> task) { asio::post(get().tasks, std::move(task)); }

void spawn_blocking(std::function<void()> work) { asio::post(get().blocking, std::move(work)); }

struct Timer::Impl {
  asio::steady_timer timer{get().blocking.get_executor()};
};

Timer::Timer() : impl_(std::make_unique<Impl>()) {}
Timer::~Timer() = default;

void Timer::after(std::chrono::milliseconds delay, std::function<void()> then) {
  impl_->timer.expires_after(delay);
  impl_->timer.async_wait([then = std::move(then)](const asio::error_code& ec) {
    // Cancelling, or setting a new expiry, ends a pending wait with an error, so its `then` is
    // skipped.
    if (!ec) then();
  });
}

void Timer::cancel() { impl_->timer.cancel(); }

void shutdown() {
  std::unique_ptr<Pools> p;
  {
    std::lock_guard lock(pools_mutex);
    p = std::move(pools);
  }
  // Joined outside the lock: a running task may call `spawn`, which needs the same mutex, and the
  // join would wait for it forever.
  if (p) {
    p->tasks.join();
    p->blocking.join();
  }
}

}  // namespace kv_launcher_lib::base
