#pragma once
#include <memory>

#include "launcher/app_handle.hpp"
#include "self_update/updater.hpp"

namespace kv_launcher_lib::launcher {

// Checks the release feed, and when it offers a newer launcher downloads,
// verifies and installs it and restarts the app. Reports only to the log; any
// failure is one error record and the launcher keeps running. Started once by
// setup_app when the update service answered at start-up, with the settings of
// the application context.
void run_self_update(std::shared_ptr<AppHandle> app, const self_update::Settings& settings);

}  // namespace kv_launcher_lib::launcher
