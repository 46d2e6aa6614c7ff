#pragma once
// The sign-in command bodies; they wait on the website, so the dispatcher runs
// them on threads of their own.
#include <memory>
#include <string>

#include "launcher/app_handle.hpp"
#include "launcher/commands/mod.hpp"
#include "launcher/state.hpp"

namespace kv_launcher_lib::launcher::commands::auth {

// launcher_auth_state and launcher_auth_me.
CommandResult launcher_auth_state(AppState& app_state);
CommandResult launcher_auth_logout(AppState& app_state);
CommandResult launcher_auth_start_login(const std::shared_ptr<AppHandle>& app, AppState& app_state);
CommandResult launcher_auth_exchange_code(AppState& app_state, const std::string& code,
                                          const std::string& request_state);

}  // namespace kv_launcher_lib::launcher::commands::auth
