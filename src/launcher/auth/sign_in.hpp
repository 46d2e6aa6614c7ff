#pragma once
// The website sign-in: the stored session checked against the website, sign-out,
// the browser sign-in start and the code exchange. Every function here may wait
// on the website: call them from a thread of their own, never from the pool.
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "launcher/app_handle.hpp"
#include "launcher/state.hpp"
#include "website_trpc_client/records.hpp"

namespace kv_launcher_lib::launcher::auth {

inline constexpr std::string_view LOG_TARGET = "kv_launcher_lib::launcher::commands::auth";
inline constexpr std::string_view COMPLETED_EVENT = "launcher-auth://completed";
inline constexpr std::string_view FAILED_EVENT = "launcher-auth://failed";

struct LauncherAuthState {
  bool logged_in = false;
  std::optional<website_trpc_client::LauncherUser> user;
  std::optional<std::string> expires_at;
};
// {"logged_in", "user", "expires_at"}, absent values as null.
nlohmann::ordered_json to_json(const LauncherAuthState& s);

struct LauncherLoginPending {
  std::string request_id;
  std::string expires_at;
};
// {"pending": true, "request_id", "expires_at"}.
nlohmann::ordered_json to_json(const LauncherLoginPending& p);

// Errors are database failure texts; website failures decide the outcome only.
std::expected<LauncherAuthState, std::string> refresh_auth_state(AppState& app_state);
std::expected<LauncherAuthState, std::string> logout(AppState& app_state);

std::expected<LauncherLoginPending, std::string> start_login(const std::shared_ptr<AppHandle>& app,
                                                             AppState& app_state);
std::expected<LauncherAuthState, std::string> exchange_login_code(AppState& app_state,
                                                                  const std::string& code,
                                                                  const std::string& request_state);

void emit_login_failed(AppHandle& app, const std::string& message);

}  // namespace kv_launcher_lib::launcher::auth
