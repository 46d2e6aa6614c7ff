#pragma once
// The shared asynchronous runtime: one pool for tasks, one for blocking file work.
#include <functional>
#include <future>
#include <chrono>
#include <memory>
#include <type_traits>

namespace kv_launcher_lib::base {

// Runs `task` detached on the task pool.
void spawn(std::function<void()> task);
// Runs `work` detached on the blocking pool.
void spawn_blocking(std::function<void()> work);

// A one-shot timer whose wait holds no thread: `after` runs `then` on the
// blocking pool once `delay` has passed, unless `cancel` comes first. Calls on
// one timer must not overlap (callers hold their own lock).
class Timer {
 public:
  Timer();
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  void after(std::chrono::milliseconds delay, std::function<void()> then);
  // A pending `then` does not run.
  void cancel();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Runs `work` and hands its result, or what it threw, to `promise`.
template <typename F>
void fulfil(std::promise<std::invoke_result_t<F>>& promise, F& work) {
  try {
    if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
      work();
      promise.set_value();
    } else {
      promise.set_value(work());
    }
  } catch (...) {
    promise.set_exception(std::current_exception());
  }
}

// Runs `work` on the blocking pool and waits for its result.
template <typename F>
auto run_blocking(F work) -> std::invoke_result_t<F> {
  auto promise = std::make_shared<std::promise<std::invoke_result_t<F>>>();
  auto future = promise->get_future();
  spawn_blocking([promise, work = std::move(work)]() mutable { fulfil(*promise, work); });
  return future.get();
}

// Waits for every queued task and stops the pools (process exit, tests).
void shutdown();

}  // namespace kv_launcher_lib::base
