/*
 * Converts the launcherAuth records to and from JSON. The to_json overloads build what is sent or
 * stored, and the readers pick a record's members out of a checked node by position in a KEYS
 * table, then convert them one by one. The first failure ends a reader through TRY, so a
 * half-filled record never reaches the caller.
 */
#include "website_trpc_client/records.hpp"

#include <array>

#include "base/json/read.hpp"
#include "base/try.hpp"

namespace kv_launcher_lib::website_trpc_client {
namespace {

using base::json::Node;
using base::json::optional_text;
using base::json::record_members;
using base::json::required_bool;
using base::json::required_text;

nlohmann::ordered_json optional_value(const std::optional<std::string>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

}  // namespace

nlohmann::ordered_json to_json(const LauncherUser& user) {
  // ordered_json keeps insertion order, so these assignments fix the text as id, email, username.
  nlohmann::ordered_json j;
  j["id"] = user.id;
  j["email"] = optional_value(user.email);
  j["username"] = optional_value(user.username);
  return j;
}

// nlohmann::json keeps object keys sorted, which is the order the website gets.
nlohmann::json to_json(const StartLoginInput& input) {
  // An initializer list whose items are all pairs starting with a string becomes a JSON object. A
  // device name that is not set is sent as null, so the key is there either way.
  return {{"codeChallenge", input.code_challenge},
          {"codeChallengeMethod", input.code_challenge_method},
          {"redirectUri", input.redirect_uri},
          {"deviceName",
           input.device_name ? nlohmann::json(*input.device_name) : nlohmann::json(nullptr)}};
}

nlohmann::json to_json(const ExchangeCodeInput& input) {
  return {{"code", input.code},
          {"codeVerifier", input.code_verifier},
          {"redirectUri", input.redirect_uri}};
}

nlohmann::json to_json(const LogoutInput&) {
  // A default-constructed json would be null; object() gives {}.
  return nlohmann::json::object();
}

std::expected<LauncherUser, std::string> read_launcher_user(const base::json::Node& j) {
  static constexpr std::array<std::string_view, 3> KEYS = {"id", "email", "username"};
  // The slots in m follow KEYS, not the order in the text, so the indexes below must change
  // together with the table. The array form is read by the same order: ["u1",null,"ann"] gives id
  // u1, no email and username ann.
  auto m = TRY(record_members(j, std::span<const std::string_view>(KEYS), "LauncherUser"));
  LauncherUser u;
  u.id = TRY(required_text(m[0], "id"));
  // Null and a missing member both read as nullopt, but a value of another type is an error.
  u.email = TRY(optional_text(m[1]));
  u.username = TRY(optional_text(m[2]));
  return u;
}

std::expected<StartLoginOutput, std::string> read_start_login_output(const base::json::Node& j) {
  static constexpr std::array<std::string_view, 3> KEYS = {"requestId", "loginUrl", "expiresAt"};
  auto m = TRY(record_members(j, std::span<const std::string_view>(KEYS), "StartLoginOutput"));
  StartLoginOutput o;
  o.request_id = TRY(required_text(m[0], "requestId"));
  o.login_url = TRY(required_text(m[1], "loginUrl"));
  o.expires_at = TRY(required_text(m[2], "expiresAt"));
  return o;
}

std::expected<ExchangeCodeOutput, std::string> read_exchange_code_output(
    const base::json::Node& j) {
  static constexpr std::array<std::string_view, 3> KEYS = {"accessToken", "expiresAt", "user"};
  auto m = TRY(record_members(j, std::span<const std::string_view>(KEYS), "ExchangeCodeOutput"));
  ExchangeCodeOutput o;
  o.access_token = TRY(required_text(m[0], "accessToken"));
  o.expires_at = TRY(required_text(m[1], "expiresAt"));
  // The slot is empty when the reply has no user, so this check must come before *m[2] below.
  if (!m[2]) return std::unexpected(base::json::missing_field("user"));
  o.user = TRY(read_launcher_user(*m[2]));
  return o;
}

std::expected<LogoutOutput, std::string> read_logout_output(const base::json::Node& j) {
  static constexpr std::array<std::string_view, 1> KEYS = {"ok"};
  auto m = TRY(record_members(j, std::span<const std::string_view>(KEYS), "LogoutOutput"));
  return LogoutOutput{TRY(required_bool(m[0], "ok"))};
}

std::expected<TrpcErrorPayload, std::string> read_trpc_error_payload(const base::json::Node& j) {
  static constexpr std::array<std::string_view, 2> KEYS = {"message", "code"};
  auto m = TRY(record_members(j, std::span<const std::string_view>(KEYS), "TrpcErrorPayload"));
  // Both members are optional, so {} reads as a payload with neither message nor code.
  TrpcErrorPayload p;
  p.message = TRY(optional_text(m[0]));
  p.code = TRY(optional_text(m[1]));
  return p;
}

std::expected<LauncherUser, std::string> read_user_json(std::string_view text) {
  // The nodes read the text in place, while the record owns its strings.
  return read_launcher_user(TRY(base::json::check(text)));
}

}  // namespace kv_launcher_lib::website_trpc_client
