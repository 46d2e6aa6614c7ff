#pragma once
// PKCE (RFC 7636, method S256): a code verifier from the system's secure random
// source and its challenge, both in URL-safe Base64 without padding.
#include <string>
#include <string_view>

namespace kv_launcher_lib::launcher::auth {

// 64 random bytes: always 86 characters.
std::string make_code_verifier();
// SHA-256 of `text` in URL-safe Base64 without padding: always 43 characters.
std::string sha256_digest(std::string_view text);

}  // namespace kv_launcher_lib::launcher::auth
