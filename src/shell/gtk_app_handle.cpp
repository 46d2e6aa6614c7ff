/*
 * Carries the core's requests over to the GTK main thread. Events are posted and forgotten, while
 * the folder picker and the URL opener hand a result back, so their callers wait for it. URLs are
 * checked on the calling thread before any GTK call is made. The application state is a shared
 * pointer behind a mutex, and a restart replaces the process without returning.
 */
#include "shell/gtk_app_handle.hpp"

#include "platform/process.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include <gtk/gtk.h>

#include "base/logging.hpp"
#include "shell/main_thread.hpp"
#include "shell/main_window.hpp"
#include "shell_permissions.hpp"

namespace kv_shell {
namespace logging = kv_launcher_lib::base;

namespace {
constexpr std::string_view OPENER_TARGET = "kv_shell_opener";
constexpr std::string_view DIALOG_TARGET = "kv_shell_dialog";

// Runs a nested main loop until the dialog closes, so it must be called on the main thread. A null
// parent is accepted. Cancelling yields an empty optional.
std::optional<std::string> run_folder_picker(GtkWindow* parent) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      nullptr, parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  std::optional<std::string> chosen;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    if (GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog))) {
      // A folder of a remote or virtual file system has no local path.
      gchar* text = g_file_is_native(file) ? g_file_get_path(file) : g_file_get_uri(file);
      if (text) chosen = text;
      g_free(text);
      g_object_unref(file);
    }
  }
  g_object_unref(dialog);
  if (!chosen) logging::debug(DIALOG_TARGET, "Folder picker closed without a choice");
  return chosen;
}

}  // namespace

GtkAppHandle::GtkAppHandle(std::string initial_locale, std::vector<std::string> argv)
    : translations_(std::move(initial_locale)), argv_(std::move(argv)) {}

// Name and payload are copied into the task, so the caller's arguments may die before it runs.
// With no window attached the event is dropped.
void GtkAppHandle::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  post_to_main([window = window_, event = std::string(event), payload] {
    if (window) window->emit_to_page(event, payload);
  });
}

std::optional<std::string> GtkAppHandle::pick_folder() {
  return call_on_main([window = window_] {
    return run_folder_picker(window ? window->gtk_window() : nullptr);
  });
}

// The scheme check sits here so that native callers pass it too, not only the page's command.
bool GtkAppHandle::open_url(const std::string& url) {
  if (!kv_shell::permissions::opener_allows(url)) {
    logging::warn(OPENER_TARGET, "Refused to open {}: scheme not allowed", url);
    return false;
  }
  return call_on_main([url] {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
      logging::error(OPENER_TARGET, "Failed to open {}: {}", url, error ? error->message : "unknown error");
      g_clear_error(&error);
      return false;
    }
    return true;
  });
}

void GtkAppHandle::restart(const std::filesystem::path& executable) {
  // Log records and stdio buffers must be written out first: a replaced process image loses them,
  // and _Exit does not flush them either.
  logging::stop();
  std::fflush(nullptr);
  auto error = kv_launcher_lib::platform::replace_process(executable, argv_);
  // Reached only if the replacement failed. Logging has stopped by now, so the message goes
  // straight to stderr.
  std::fprintf(stderr, "failed to restart the application: %s\n", error.message().c_str());
  std::_Exit(1);
}

void GtkAppHandle::manage(std::shared_ptr<kv_launcher_lib::launcher::state::AppState> app_state) {
  std::lock_guard lock(state_mutex_);
  state_ = std::move(app_state);
}

std::shared_ptr<kv_launcher_lib::launcher::state::AppState> GtkAppHandle::app_state() {
  std::lock_guard lock(state_mutex_);
  return state_;
}

}  // namespace kv_shell
