#pragma once
// The records of the website's launcherAuth procedures. Inputs are written as
// JSON objects (the client sorts their keys); outputs are read from the object
// form or the array form (fields in table order), with the reader's message as
// the error.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/json/read.hpp"

namespace kv_launcher_lib::website_trpc_client {

// The signed-in website user.
struct LauncherUser {
  std::string id;
  std::optional<std::string> email;
  std::optional<std::string> username;
  bool operator==(const LauncherUser&) const = default;
};

struct StartLoginInput {
  std::string code_challenge;
  std::string code_challenge_method = "S256";  // the only method there is
  std::string redirect_uri;
  std::optional<std::string> device_name;
};

struct ExchangeCodeInput {
  std::string code;
  std::string code_verifier;
  std::string redirect_uri;
};

struct LogoutInput {};

struct StartLoginOutput {
  std::string request_id;
  std::string login_url;
  std::string expires_at;
};

struct ExchangeCodeOutput {
  std::string access_token;
  std::string expires_at;
  LauncherUser user;
};

struct LogoutOutput {
  bool ok = false;
};

// What a successful reply may carry under "error".
struct TrpcErrorPayload {
  std::optional<std::string> message;
  std::optional<std::string> code;
};

// {"id":..,"email":..,"username":..}, absent values as null.
nlohmann::ordered_json to_json(const LauncherUser& user);
nlohmann::json to_json(const StartLoginInput& input);
nlohmann::json to_json(const ExchangeCodeInput& input);
nlohmann::json to_json(const LogoutInput& input);

std::expected<LauncherUser, std::string> read_launcher_user(const base::json::Node& j);
std::expected<StartLoginOutput, std::string> read_start_login_output(const base::json::Node& j);
std::expected<ExchangeCodeOutput, std::string> read_exchange_code_output(const base::json::Node& j);
std::expected<LogoutOutput, std::string> read_logout_output(const base::json::Node& j);
std::expected<TrpcErrorPayload, std::string> read_trpc_error_payload(const base::json::Node& j);

// The stored user text: exactly one JSON value, and a member given twice is refused.
std::expected<LauncherUser, std::string> read_user_json(std::string_view text);

}  // namespace kv_launcher_lib::website_trpc_client
