#include "launcher/auth/pkce.hpp"

#include <array>

#include <sodium.h>

#include "base/crypto/sha256.hpp"

namespace kv_launcher_lib::launcher::auth {
namespace {

std::string base64url(const unsigned char* bytes, std::size_t size) {
  std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes, size, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  out.resize(out.find('\0'));
  return out;
}

}  // namespace

std::string make_code_verifier() {
  if (sodium_init() < 0) std::abort();  // no secure random source: nothing safe to do
  std::array<unsigned char, 64> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  std::string verifier = base64url(bytes.data(), bytes.size());
  sodium_memzero(bytes.data(), bytes.size());
  return verifier;
}

std::string sha256_digest(std::string_view text) {
  auto digest = base::crypto::sha256(text);
  return base64url(digest.data(), digest.size());
}

}  // namespace kv_launcher_lib::launcher::auth
