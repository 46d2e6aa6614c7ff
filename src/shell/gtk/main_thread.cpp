#include "shell/gtk/main_thread.hpp"

#include <glib.h>

#include <atomic>
#include <thread>

namespace kv_launcher_lib::shell::gtk {
namespace {

std::thread::id& main_id() {
  static std::thread::id id;
  return id;
}

gboolean run_once(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void destroy_fn(gpointer data) {
  delete static_cast<std::function<void()>*>(data);
}

}  // namespace

void mark_main_thread() {
  main_id() = std::this_thread::get_id();
}

bool on_main_thread() {
  return std::this_thread::get_id() == main_id();
}

void post_to_main(std::function<void()> fn) {
  if (on_main_thread()) {
    fn();
    return;
  }
  // Not g_main_context_invoke: before the loop runs, that would acquire the
  // free context and run GTK code on the calling thread.
  g_autoptr(GSource) source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_once, new std::function<void()>(std::move(fn)), destroy_fn);
  g_source_attach(source, nullptr);
}

void run_beside_event_loop(const std::function<void()>& work) {
  std::atomic<bool> done = false;
  std::thread worker([&] {
    work();
    done = true;
    // Ends an iteration that is waiting for events, so the loop sees `done`.
    g_main_context_wakeup(nullptr);
  });
  while (!done.load()) g_main_context_iteration(nullptr, TRUE);
  worker.join();
}

}  // namespace kv_launcher_lib::shell::gtk
