#pragma once
// The signed update archive: a block of Ed25519ph signatures in front of a zip
// archive, checked against the launcher's verification keys.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "build_config.hpp"

namespace kv_launcher_lib::game_updater {

inline constexpr std::array<std::uint8_t, 14> SIGNED_ARCHIVE_MAGIC = {
    0x0C, 0x04, 0x01, 'e', 'd', '2', '5', '5', '1', '9', 'p', 'h', 0x00, 0x00};
inline constexpr std::size_t SIGNED_ARCHIVE_HEADER_LEN = 16;
inline constexpr std::size_t SIGNATURE_LEN = 64;
inline constexpr std::size_t MAX_SIGNATURES = 1024;

inline constexpr const char* PRIMARY_KEY_SETTING = "KV_GAME_UPDATE_VERIFY_KEY_HEX";

inline constexpr const char* ERR_READ_SIGNATURES = "could not read signatures from input";
inline constexpr const char* ERR_READ_INPUT = "could not read input";
inline constexpr const char* ERR_NO_MATCH = "no matching key/signature pair found";
inline constexpr const char* ERR_LEGACY_KEY = "legacy game update verifying key is invalid";

// An encoded Ed25519 public key that is known to be a valid point.
struct VerifyKey {
  std::array<std::uint8_t, 32> bytes;
};

// libsodium's own checks, asked before every signature check so that a library
// built in its compatibility mode (which skips them) cannot accept what strict
// RFC 8032 verification refuses.
// A canonical encoding of a point of the prime-order subgroup other than the
// neutral element: never a small-order point.
bool is_valid_point(std::span<const std::uint8_t, 32> encoded);
// S read little-endian is below the group order L.
bool scalar_is_canonical(std::span<const std::uint8_t, 32> s);

// The primary key from its build-time hexadecimal text. The failure text names
// the setting and goes into UpdateError::verify_key_config.
std::expected<VerifyKey, std::string> select_update_verify_key(
    std::string_view hex = build_config::GAME_UPDATE_VERIFY_KEY_HEX);
// The legacy key; any fault gives ERR_LEGACY_KEY.
std::expected<VerifyKey, std::string> prepare_legacy_key(
    std::string_view hex = build_config::GAME_UPDATE_LEGACY_KEY_HEX);

// Takes the archive's bytes in order as they arrive, so the download pass also
// hashes the zip part for the signature check and no second read is needed.
// Memory use does not depend on the archive's size.
class SignedArchiveStream {
 public:
  SignedArchiveStream();
  ~SignedArchiveStream();
  SignedArchiveStream(SignedArchiveStream&&) noexcept;
  SignedArchiveStream& operator=(SignedArchiveStream&&) noexcept;

  void update(std::span<const std::uint8_t> bytes);
  // True once the signature block is behind and the zip part streams.
  bool in_zip_part() const;
  // Success: the position in `keys` of the key that matched.
  std::expected<std::size_t, std::string> verify(std::span<const VerifyKey> keys) const;

 private:
  struct Hash;
  std::array<std::uint8_t, SIGNED_ARCHIVE_HEADER_LEN> header_{};
  std::size_t header_len_ = 0;
  std::optional<std::string> fault_;
  std::vector<std::uint8_t> signatures_;
  std::size_t signatures_len_ = 0;
  std::unique_ptr<Hash> hash_;
};

// Fills the buffer from the archive; 0 means the end. Errors are texts.
using ArchiveReader =
    std::function<std::expected<std::size_t, std::string>(std::span<std::uint8_t>)>;

// Reads the archive once from its first byte; the zip part is hashed as it
// streams past, so memory use does not depend on the archive's size.
// Success: the position in `keys` of the key that matched.
std::expected<std::size_t, std::string> verify_signed_archive(const ArchiveReader& read,
                                                              std::span<const VerifyKey> keys);
std::expected<std::size_t, std::string> verify_signed_archive(std::span<const std::uint8_t> archive,
                                                              std::span<const VerifyKey> keys);

// One strict Ed25519ph check (empty context) of `signature` over `message`.
bool verify_ed25519ph(std::span<const std::uint8_t> message,
                      std::span<const std::uint8_t, 64> signature, const VerifyKey& key);

}  // namespace kv_launcher_lib::game_updater
