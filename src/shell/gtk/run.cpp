#include "shell/gtk/run.hpp"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/logging.hpp"
#include "build_config.hpp"
#include "i18n/i18n.hpp"
#include "launcher/bootstrap.hpp"
#include "platform/known_folders.hpp"
#include "platform/log_file.hpp"
#include "platform/process.hpp"
#include "self_update/updater.hpp"
#include "shell/gtk/app_handle.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/main_window.hpp"

namespace kv_launcher_lib::shell::gtk {
namespace {

namespace bc = kv_launcher_lib::build_config;
namespace logging = kv_launcher_lib::base;

constexpr std::size_t CONTEXT_STACK_BYTES = 8 * 1024 * 1024;

void start_logging() {
  namespace fs = std::filesystem;
  fs::path local = platform::local_app_data_dir().value_or(fs::path(g_get_user_data_dir()));
  logging::start(
      {local / bc::APP_IDENTIFIER / "logs", bc::PACKAGE_NAME, true, platform::open_log_file});
}

struct ContextJob {
  std::expected<core::AppContext, std::string> result = std::unexpected(std::string("not built"));
};

// The context is built on a thread of its own with a large stack; the main
// thread waits for it before anything else happens.
core::AppContext generate_context_on_own_thread(core::ContextBuilder build_context) {
  ContextJob job;
  auto error =
      platform::run_on_own_thread("create-context", CONTEXT_STACK_BYTES, [&job, build_context] {
        try {
          job.result = build_context();
        } catch (const std::exception& e) {
          job.result = std::unexpected(std::string(e.what()));
        }
      });
  if (error) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", error.message().c_str());
    std::abort();
  }
  if (!job.result) {
    std::string reason = job.result.error();
    for (char& c : reason) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    std::fprintf(stderr, "failed to create the generated application context: %s\n",
                 reason.c_str());
    std::exit(101);
  }
  return std::move(*job.result);
}

bool has_flag(int argc, char** argv, std::string_view flag) {
  for (int i = 1; i < argc; ++i) {
    if (flag == argv[i]) return true;
  }
  return false;
}

}  // namespace

int run(int argc, char** argv, core::ContextBuilder build_context) {
  mark_main_thread();
  std::vector<std::string> original_args(argv, argv + argc);
  bool automation = has_flag(argc, argv, "--automation");

  std::string locale = i18n::detect_system_locale();
  start_logging();

  // Lives as long as the process: the window and every task read from it.
  static core::AppContext context = generate_context_on_own_thread(build_context);

  // The window's class (X11) and application id (Wayland) are the application
  // id, so the desktop matches the window to the installed desktop entry. GTK
  // sets the class while it starts, so ours comes after.
  g_set_prgname(context.identifier.c_str());
  if (!gtk_init_check(&argc, &argv)) {
    // No display is the user's situation, not a fault of the launcher: an
    // ordinary failure status, no core dump.
    std::fprintf(stderr, "error while running the application: cannot open display\n");
    logging::stop();
    std::fflush(nullptr);
    std::_Exit(1);
  }
  gdk_set_program_class(context.identifier.c_str());

  auto app = std::make_shared<GtkAppHandle>(locale, std::move(original_args));
  // Never destroyed: the process ends with the window.
  auto* window = new MainWindow(context, app, automation);
  app->attach_window(window);
  window->show();

  auto options = launcher::bootstrap::default_options();
  options.self_update = context.updater;
#ifdef KV_TEST_HOOKS
  // Test builds only: the window tests sign their update archives with a key
  // of their own, which the build's keys do not include.
  if (const char* key = std::getenv("KV_TEST_GAME_UPDATE_KEY"); key != nullptr && *key != '\0') {
    options.game_update_key_hex = key;
  }
#endif
  // The page loads only once AppState exists, so no command is dispatched
  // before it; meanwhile the window goes on drawing and answering. The wait
  // is bounded by the start-up manifest's deadline.
  run_beside_event_loop([&] { launcher::bootstrap::setup_app(app, options); });
  // A window closed while the bootstrap ran has already ended the loop's reason to run.
  if (window->gtk_window() != nullptr) {
    window->load_page();
    gtk_main();
  }

  // The poller is stopped so that no request is cut off halfway; other
  // background tasks end with the process, which does not wait for them.
  kv_launcher_lib::launcher::bootstrap::shutdown_app(app);
  logging::stop();
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace kv_launcher_lib::shell::gtk
