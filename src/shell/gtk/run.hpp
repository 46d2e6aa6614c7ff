#pragma once

namespace kv_launcher_lib::shell::gtk {

// The launcher's process: language, logging, the application context, the
// window, the set-up hook, then the event loop until the window closes (the
// process ends there). Flag: --automation lets WebKitWebDriver drive the window.
int run(int argc, char** argv);

}  // namespace kv_launcher_lib::shell::gtk
