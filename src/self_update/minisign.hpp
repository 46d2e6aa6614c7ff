#pragma once
// Verification of minisign signatures, the format launcher releases are signed in.
//
// Public-key file: an "untrusted comment:" line, then Base64 of
//   "Ed" | key id (8 bytes) | Ed25519 public key (32 bytes).
// Signature (.minisig) file: four lines,
//   "untrusted comment: ..."
//   Base64 of  algorithm (2 bytes) | key id (8 bytes) | Ed25519 signature (64 bytes)
//   "trusted comment: ..."
//   Base64 of  Ed25519 signature over (the 64 signature bytes | the trusted comment text)
// The algorithm "ED" signs the BLAKE2b-512 hash of the file, the legacy "Ed" the file itself.
#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace kv_launcher_lib::self_update::minisign {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// Key ids are shown the way the signing tool prints them: 16 upper-case hex digits.
std::string key_id_text(const std::array<std::uint8_t, 8>& key_id);

// `text` is the public-key file's content.
std::expected<PublicKey, std::string> parse_public_key_file(std::string_view text);
// `base64` is the Base64 form of the whole public-key file (the configured setting).
std::expected<PublicKey, std::string> parse_public_key_setting(std::string_view base64);

// Checks that `signature_file` (the .minisig text) was made over `data` by `key`:
// the key id, the file signature and the trusted comment's global signature.
std::expected<void, std::string> verify(const PublicKey& key, std::string_view signature_file,
                                        std::span<const std::uint8_t> data);

// Standard Base64 with padding; none on malformed input or trailing garbage.
std::expected<std::string, std::string> decode_base64(std::string_view text);

}  // namespace kv_launcher_lib::self_update::minisign
