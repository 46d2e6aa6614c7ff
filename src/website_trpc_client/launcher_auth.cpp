/*
 * Sends each launcherAuth call through WebsiteTrpcClient, naming the procedure and passing the
 * input as JSON, a token or nullopt, and the reader that turns the reply into a typed record.
 * Nothing is kept here between calls, so the caller holds the token.
 */
#include "website_trpc_client/launcher_auth.hpp"

namespace kv_launcher_lib::website_trpc_client::launcher_auth {

std::expected<StartLoginOutput, WebsiteClientError> start_login(const WebsiteTrpcClient& client,
                                                                const StartLoginInput& input) {
  return client.mutation<StartLoginOutput>("launcherAuth.startLogin", to_json(input), std::nullopt,
                                           read_start_login_output);
}

std::expected<ExchangeCodeOutput, WebsiteClientError> exchange_code(
    const WebsiteTrpcClient& client, const ExchangeCodeInput& input) {
  return client.mutation<ExchangeCodeOutput>("launcherAuth.exchangeCode", to_json(input),
                                             std::nullopt, read_exchange_code_output);
}

std::expected<LogoutOutput, WebsiteClientError> logout(const WebsiteTrpcClient& client,
                                                       const std::string& token) {
  // LogoutInput has no fields, so the input is the empty object {}; the token travels as its own
  // argument, not inside the JSON.
  return client.mutation<LogoutOutput>("launcherAuth.logout", to_json(LogoutInput{}), token,
                                       read_logout_output);
}

std::expected<LauncherUser, WebsiteClientError> me(const WebsiteTrpcClient& client,
                                                   const std::string& token) {
  // The one query of the four: it passes a token and a reader but no input.
  return client.query<LauncherUser>("launcherAuth.me", token, read_launcher_user);
}

}  // namespace kv_launcher_lib::website_trpc_client::launcher_auth
