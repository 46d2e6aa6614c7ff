#pragma once
// SHA-256 through OpenSSL's EVP interface, which uses the CPU's SHA extensions.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace kv_launcher_lib::base::crypto {

using Sha256Digest = std::array<std::uint8_t, 32>;

// A digest fed piece by piece, for data that streams past (downloads).
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;

  // False when the digest could not be set up or fed; finish() then gives none.
  [[nodiscard]] bool update(std::span<const std::uint8_t> bytes);
  [[nodiscard]] bool update(std::string_view bytes);
  [[nodiscard]] std::optional<Sha256Digest> finish();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

// Exactly 64 hexadecimal characters of either case; none otherwise.
std::optional<Sha256Digest> digest_from_hex(std::string_view text);

}  // namespace kv_launcher_lib::base::crypto
