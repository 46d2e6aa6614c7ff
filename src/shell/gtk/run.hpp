#pragma once
#include "shell/core/app_context.hpp"

namespace kv_launcher_lib::shell::gtk {

// The launcher's process: language, logging, the application context (from
// `build_context`, on a thread of its own), the window, the set-up hook, then
// the event loop until the window closes (the process ends there).
// Flag: --automation lets WebKitWebDriver drive the window.
int run(int argc, char** argv, core::ContextBuilder build_context);

}  // namespace kv_launcher_lib::shell::gtk
