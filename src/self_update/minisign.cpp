/*
 * Parses minisign public keys and checks .minisig signatures over bytes the caller holds in
 * memory. The key parsers and verify share the same first steps: split the text into lines, decode
 * the Base64 ones and check their sizes, and only then read fields at fixed offsets. verify goes
 * on from the key id to the file signature and last to the signature over the trusted comment, and
 * stops with a display text at the first step that fails.
 */
#include "self_update/minisign.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>
#include <sodium.h>

#include "base/text/base64.hpp"

namespace kv_launcher_lib::self_update::minisign {
namespace {

constexpr std::string_view UNTRUSTED_PREFIX = "untrusted comment:";
// The space at the end counts, because verify cuts off exactly this prefix and the rest must equal
// the signed comment byte for byte. The untrusted prefix is only compared, so it can end at the
// colon.
constexpr std::string_view TRUSTED_PREFIX = "trusted comment: ";
// Algorithm, key id and signature: 2 + 8 + 64 = 74 bytes once decoded.
constexpr std::size_t SIGNATURE_LINE_BYTES = 2 + 8 + crypto_sign_BYTES;
constexpr std::size_t PUBLIC_KEY_LINE_BYTES = 2 + 8 + crypto_sign_PUBLICKEYBYTES;

// sodium_init gives 0 on the first start, 1 when already started and -1 on failure, hence the >=
// 0. The static runs it once, even with several threads, and a failure is remembered until the
// process ends.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Lines without their terminators; a file may use "\r\n" and may end without a newline.
std::vector<std::string_view> split_lines(std::string_view text) {
  // The views point into `text`, so the caller's buffer must outlive them.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  // Blank lines at the end are gone by here, so "a\r\n\r\n" gives just "a". Blank lines in between
  // stay and count towards the exact totals the callers compare.
  return lines;
}

}  // namespace

std::string key_id_text(const std::array<std::uint8_t, 8>& key_id) {
  // Stored little-endian, shown as a number.
  std::string out;
  // Going from the last byte to the first, the bytes 01 02 03 04 05 06 07 08 become
  // "0807060504030201".
  for (auto it = key_id.rbegin(); it != key_id.rend(); ++it) out += fmt::format("{:02X}", *it);
  return out;
}

std::expected<std::string, std::string> decode_base64(std::string_view text) {
  auto bytes = kv_launcher_lib::base::text::base64_decode(text);
  if (!bytes) return std::unexpected(std::string("invalid Base64"));
  return std::string(bytes->begin(), bytes->end());
}

std::expected<PublicKey, std::string> parse_public_key_file(std::string_view text) {
  auto lines = split_lines(text);
  if (lines.size() != 2 || !lines[0].starts_with(UNTRUSTED_PREFIX)) {
    return std::unexpected(std::string("not a minisign public-key file"));
  }
  auto raw = decode_base64(lines[1]);
  // The size test comes first, so the copies from offsets 2 and 10 below stay inside the decoded
  // bytes.
  if (!raw || raw->size() != PUBLIC_KEY_LINE_BYTES || raw->compare(0, 2, "Ed") != 0) {
    return std::unexpected(std::string("not a minisign Ed25519 public key"));
  }
  PublicKey key;
  std::copy_n(reinterpret_cast<const std::uint8_t*>(raw->data()) + 2, 8, key.key_id.begin());
  std::copy_n(reinterpret_cast<const std::uint8_t*>(raw->data()) + 10, 32, key.key.begin());
  return key;
}

std::expected<PublicKey, std::string> parse_public_key_setting(std::string_view base64) {
  // The setting is wrapped twice: this decoding yields the key file's text, whose second line is
  // Base64 again.
  auto file = decode_base64(base64);
  if (!file) return std::unexpected(std::string("the public key setting is not Base64"));
  return parse_public_key_file(*file);
}

std::expected<void, std::string> verify(const PublicKey& key, std::string_view signature_file,
                                        std::span<const std::uint8_t> data) {
  if (!sodium_ready()) return std::unexpected(std::string("the crypto library could not start"));
  auto lines = split_lines(signature_file);
  if (lines.size() != 4 || !lines[0].starts_with(UNTRUSTED_PREFIX) ||
      !lines[2].starts_with(TRUSTED_PREFIX)) {
    return std::unexpected(std::string("the signature is not a minisign signature file"));
  }
  auto sig_line = decode_base64(lines[1]);
  auto global_sig = decode_base64(lines[3]);
  // These exact sizes keep every fixed offset and raw pointer used below in bounds.
  if (!sig_line || sig_line->size() != SIGNATURE_LINE_BYTES || !global_sig ||
      global_sig->size() != crypto_sign_BYTES) {
    return std::unexpected(std::string("the signature is not a minisign signature file"));
  }
  const auto* sig_bytes = reinterpret_cast<const unsigned char*>(sig_line->data());
  bool prehashed = false;
  // Only the letter case tells the two algorithms apart, so the comparison must stay
  // case-sensitive.
  if (sig_line->compare(0, 2, "ED") == 0) {
    prehashed = true;
  } else if (sig_line->compare(0, 2, "Ed") != 0) {
    return std::unexpected(std::string("the signature uses an unsupported algorithm"));
  }
  std::array<std::uint8_t, 8> sig_key_id{};
  std::copy_n(sig_bytes + 2, 8, sig_key_id.begin());
  // A differing id ends here with a message naming both keys. A matching id is no proof yet; that
  // comes from the signature checks below.
  if (sig_key_id != key.key_id) {
    return std::unexpected(
        fmt::format("the signature was made with key {}, not with the configured key {}",
                    key_id_text(sig_key_id), key_id_text(key.key_id)));
  }
  const unsigned char* signature = sig_bytes + 10;

  int file_check;
  if (prehashed) {
    // The full 64 bytes are needed: BLAKE2b mixes the output length into the hash, so a shorter
    // digest would not be a prefix of this one.
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, data.data(), data.size(), nullptr, 0);
    file_check = crypto_sign_verify_detached(signature, digest, sizeof digest, key.key.data());
  } else {
    file_check = crypto_sign_verify_detached(signature, data.data(), data.size(), key.key.data());
  }
  if (file_check != 0)
    return std::unexpected(std::string("the signature does not match the release file"));

  // The trusted comment is bound to this signature, so it cannot be swapped for another.
  auto comment = lines[2].substr(TRUSTED_PREFIX.size());
  // Rebuilds the signed message: the 64 raw signature bytes, then the comment without its prefix
  // and line ending.
  std::string global_message(reinterpret_cast<const char*>(signature), crypto_sign_BYTES);
  global_message.append(comment);
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global_sig->data()),
                                  reinterpret_cast<const unsigned char*>(global_message.data()),
                                  global_message.size(), key.key.data()) != 0) {
    return std::unexpected(std::string("the trusted comment's signature does not match"));
  }
  return {};
}

}  // namespace kv_launcher_lib::self_update::minisign
