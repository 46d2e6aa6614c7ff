#include "shell/gtk/app_handle.hpp"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "base/logging.hpp"
#include "platform/process.hpp"
#include "shell/core/permission_check.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/main_window.hpp"

#ifdef KV_TEST_HOOKS
#include "base/http/browse.hpp"
#endif

namespace kv_launcher_lib::shell::gtk {
namespace logging = kv_launcher_lib::base;

namespace {
constexpr std::string_view LOG_TARGET = "kv_launcher_lib::shell::gtk";

std::optional<std::string> run_folder_picker(GtkWindow* parent) {
  g_autoptr(GtkFileChooserNative) dialog = gtk_file_chooser_native_new(
      nullptr, parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  std::optional<std::string> chosen;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    if (g_autoptr(GFile) file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog))) {
      // A folder of a remote or virtual file system has no local path.
      g_autofree gchar* text =
          g_file_is_native(file) ? g_file_get_path(file) : g_file_get_uri(file);
      if (text) chosen = text;
    }
  }
  if (!chosen) logging::debug(LOG_TARGET, "Folder picker closed without a choice");
  return chosen;
}

#ifdef KV_TEST_HOOKS
// Test builds only: end-to-end tests answer the picker through the environment
// ("cancel" or a path), since a native dialog cannot be driven from WebDriver.
std::optional<std::optional<std::string>> scripted_pick() {
  const char* answer = std::getenv("KV_TEST_PICK_FOLDER");
  if (answer == nullptr) return std::nullopt;
  if (std::string_view(answer) == "cancel") return std::optional<std::string>();
  return std::optional<std::string>(answer);
}

// Test builds only: with KV_TEST_BROWSE=1 the opener visits the address itself
// and follows its redirects, standing in for the user's browser in a sign-in.
// Its own thread: a visit may wait on a slow page, never on the task pool.
bool browse_instead_of_opening(const std::string& url) {
  const char* flag = std::getenv("KV_TEST_BROWSE");
  if (flag == nullptr || std::string_view(flag) != "1") return false;
  std::thread([url] {
    auto status = base::http::browse(url);
    if (status) {
      logging::info(LOG_TARGET, "Visited {}: final status {}", url, *status);
    } else {
      logging::error(LOG_TARGET, "Visiting {} failed: {}", url, status.error());
    }
  }).detach();
  return true;
}
#endif

}  // namespace

GtkAppHandle::GtkAppHandle(std::string initial_locale, std::vector<std::string> argv)
    : translations_(std::move(initial_locale)), argv_(std::move(argv)) {}

void GtkAppHandle::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  post_to_main([window = window_, event = std::string(event), payload] {
    if (window) window->emit_to_page(event, payload);
  });
}

std::optional<std::string> GtkAppHandle::pick_folder() {
#ifdef KV_TEST_HOOKS
  if (auto scripted = scripted_pick()) return *scripted;
#endif
  return call_on_main(
      [window = window_] { return run_folder_picker(window ? window->gtk_window() : nullptr); });
}

bool GtkAppHandle::open_url(const std::string& url) {
  if (!core::opener_allows(url)) {
    logging::warn(LOG_TARGET, "Refused to open {}: scheme not allowed", url);
    return false;
  }
#ifdef KV_TEST_HOOKS
  if (browse_instead_of_opening(url)) return true;
#endif
  return call_on_main([url] {
    g_autoptr(GError) error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
      logging::error(LOG_TARGET, "Failed to open {}: {}", url,
                     error ? error->message : "unknown error");
      return false;
    }
    return true;
  });
}

void GtkAppHandle::restart(const std::filesystem::path& executable) {
  logging::stop();
  std::fflush(nullptr);
  auto error = platform::replace_process(executable, argv_);
  std::fprintf(stderr, "failed to restart the application: %s\n", error.message().c_str());
  std::_Exit(1);
}

void GtkAppHandle::manage(std::shared_ptr<launcher::AppState> app_state) {
  std::lock_guard lock(state_mutex_);
  state_ = std::move(app_state);
}

std::shared_ptr<launcher::AppState> GtkAppHandle::app_state() {
  std::lock_guard lock(state_mutex_);
  return state_;
}

}  // namespace kv_launcher_lib::shell::gtk
