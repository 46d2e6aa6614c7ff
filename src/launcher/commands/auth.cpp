/*
 * Hands each sign-in command to launcher::auth and turns what comes back into a command result
 * through one shared template: a value becomes JSON, an error text goes on to the caller
 * unchanged.
 */
#include "launcher/commands/auth.hpp"

#include "base/try.hpp"
#include "launcher/auth/sign_in.hpp"

namespace kv_launcher_lib::launcher::commands::auth {
namespace {

template <typename T>
CommandResult answer(std::expected<T, std::string> result) {
  // TRY leaves the function with the error text when there is no value, so to_json is reached only
  // with a real result.
  return launcher::auth::to_json(TRY(std::move(result)));
}

}  // namespace

CommandResult launcher_auth_state(AppState& app_state) {
  return answer(launcher::auth::refresh_auth_state(app_state));
}

CommandResult launcher_auth_logout(AppState& app_state) {
  return answer(launcher::auth::logout(app_state));
}

CommandResult launcher_auth_start_login(const std::shared_ptr<AppHandle>& app,
                                        AppState& app_state) {
  return answer(launcher::auth::start_login(app, app_state));
}

CommandResult launcher_auth_exchange_code(AppState& app_state, const std::string& code,
                                          const std::string& request_state) {
  return answer(launcher::auth::exchange_login_code(app_state, code, request_state));
}

}  // namespace kv_launcher_lib::launcher::commands::auth
