#pragma once
// The GTK main thread owns the window and the web view; work reaches it only
// through the default main context.
#include <functional>
#include <future>
#include <memory>
#include <type_traits>

#include "base/runtime.hpp"

namespace kv_launcher_lib::shell::gtk {

// Records the calling thread as the main thread; run() calls it first.
void mark_main_thread();
bool on_main_thread();

// Runs `fn` on the main thread: now when called there, else queued. Queued work
// waits for the event loop, also while the main thread is busy elsewhere
// (such as in the set-up hook), and never runs on the calling thread.
void post_to_main(std::function<void()> fn);

// Runs `work` on a thread of its own while the main thread goes on running the
// event loop (the window keeps drawing and answering, queued work runs), and
// returns once `work` has ended. Called on the main thread.
void run_beside_event_loop(const std::function<void()>& work);

// Runs `fn` on the main thread and waits for its result.
template <typename F>
auto call_on_main(F fn) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  if (on_main_thread()) return fn();
  auto promise = std::make_shared<std::promise<R>>();
  auto future = promise->get_future();
  post_to_main([promise, fn = std::move(fn)]() mutable { base::fulfil(*promise, fn); });
  return future.get();
}

}  // namespace kv_launcher_lib::shell::gtk
