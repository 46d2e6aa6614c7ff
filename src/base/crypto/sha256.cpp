/*
 * Wraps OpenSSL's SHA-256 as a streaming digest, and turns a hexadecimal digest into bytes. One ok
 * flag carries the state: it drops at the first failed step and also at finish, and once down
 * every update returns false and every finish gives none. The calls therefore run as any number of
 * updates, then one finish.
 */
#include "base/crypto/sha256.hpp"

#include <algorithm>

#include <openssl/evp.h>

#include "base/text/hex.hpp"

namespace kv_launcher_lib::base::crypto {
struct Sha256::Context {
  struct Free {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> md{EVP_MD_CTX_new()};
  // Initialised after md, in declaration order; a failed allocation leaves it false, so update and
  // finish never hand OpenSSL a null context.
  bool ok = md && EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr) == 1;
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {}
// Defined here because Context is complete only in this file.
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

bool Sha256::update(std::span<const std::uint8_t> bytes) {
  if (context_->ok && EVP_DigestUpdate(context_->md.get(), bytes.data(), bytes.size()) != 1)
    context_->ok = false;
  return context_->ok;
}

bool Sha256::update(std::string_view bytes) {
  return update(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<Sha256Digest> Sha256::finish() {
  Sha256Digest digest{};
  unsigned int len = 0;
  if (!context_->ok || EVP_DigestFinal_ex(context_->md.get(), digest.data(), &len) != 1 ||
      len != digest.size()) {
    context_->ok = false;
    return std::nullopt;
  }
  context_->ok = false;  // a finished context takes no more input
  return digest;
}

std::optional<Sha256Digest> digest_from_hex(std::string_view text) {
  auto bytes = text::from_hex(text);
  if (!bytes || bytes->size() != Sha256Digest{}.size()) return std::nullopt;
  Sha256Digest out{};
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return out;
}

}  // namespace kv_launcher_lib::base::crypto
