/*
 * Declares the calls of a website sign-in: start_login gives a login URL, exchange_code trades a
 * code and its verifier for an access token and the user, and me and logout each work on a token
 * the caller passes in. Failures come back as WebsiteClientError in the expected.
 */
#pragma once
// The four launcherAuth procedures of the website.
#include <expected>
#include <string>

#include "website_trpc_client/client.hpp"
#include "website_trpc_client/records.hpp"

namespace kv_launcher_lib::website_trpc_client::launcher_auth {

std::expected<StartLoginOutput, WebsiteClientError> start_login(const WebsiteTrpcClient& client,
                                                                const StartLoginInput& input);
std::expected<ExchangeCodeOutput, WebsiteClientError> exchange_code(const WebsiteTrpcClient& client,
                                                                    const ExchangeCodeInput& input);
std::expected<LogoutOutput, WebsiteClientError> logout(const WebsiteTrpcClient& client,
                                                       const std::string& token);
std::expected<LauncherUser, WebsiteClientError> me(const WebsiteTrpcClient& client,
                                                   const std::string& token);

}  // namespace kv_launcher_lib::website_trpc_client::launcher_auth
