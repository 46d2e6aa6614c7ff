#include "launcher/auth/pkce.hpp"

#include <array>
#include <cstdlib>
#include <optional>

#include <sodium.h>

#include "base/crypto/sha256.hpp"
#include "base/text/base64.hpp"

namespace kv_launcher_lib::launcher::auth {
std::string make_code_verifier() {
  if (sodium_init() < 0) std::abort();  // no secure random source: nothing safe to do
  std::array<unsigned char, 64> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  std::string verifier = base::text::base64url_encode(bytes);
  sodium_memzero(bytes.data(), bytes.size());
  return verifier;
}

std::string sha256_digest(std::string_view text) {
  base::crypto::Sha256 hash;
  std::optional<base::crypto::Sha256Digest> digest;
  if (hash.update(text)) digest = hash.finish();
  if (!digest) std::abort();  // OpenSSL cannot hash: nothing safe to send
  return base::text::base64url_encode(*digest);
}

}  // namespace kv_launcher_lib::launcher::auth
