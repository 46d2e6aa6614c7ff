// The low-level SHA-512 context is the one whose running state can be handed
// to libsodium's Ed25519ph check; EVP hides it.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "game_updater/signed_archive.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <openssl/sha.h>
#include <sodium.h>

#include <fmt/format.h>

#include "base/text/hex.hpp"

namespace kv_launcher_lib::game_updater {
namespace {

// Tells whether a space character starts at `pos`, which must lie inside `s`; `len` is set only on
// success. A sequence cut off by the end of the text does not match, since substr then returns
// fewer bytes.
bool is_unicode_space(std::string_view s, std::size_t pos, std::size_t& len) {
  const auto c = static_cast<unsigned char>(s[pos]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
    len = 1;
    return true;
  }
  // The multi-byte members of Unicode's White_Space property.
  static constexpr std::string_view WIDE[] = {
      "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
      "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
      "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
      "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
  for (auto w : WIDE) {
    if (s.substr(pos, w.size()) == w) {
      len = w.size();
      return true;
    }
  }
  return false;
}

std::string_view trim_unicode(std::string_view s) {
  std::size_t len = 0;
  while (!s.empty() && is_unicode_space(s, 0, len)) s.remove_prefix(len);
  while (!s.empty()) {
    bool trimmed = false;
    // UTF-8 cannot be stepped backwards by character here, so each width a space can have is tried
    // from the end. l == w makes sure the match reaches the end: in "7 ab", w = 3 finds the space,
    // but its length is 1, so nothing is cut.
    for (std::size_t w = 1; w <= 3 && w <= s.size(); ++w) {
      std::size_t l = 0;
      if (is_unicode_space(s, s.size() - w, l) && l == w) {
        s.remove_suffix(w);
        trimmed = true;
        break;
      }
    }
    if (!trimmed) break;
  }
  return s;
}

enum class HexFault { None, NotHex, WrongLength };

// `out` is written only when the result is None. 62 hexadecimal digits give 31 bytes and so
// WrongLength.
HexFault decode_key_hex(std::string_view text, std::array<std::uint8_t, 32>& out) {
  const auto bytes = base::text::from_hex(trim_unicode(text));
  if (!bytes) return HexFault::NotHex;
  if (bytes->size() != out.size()) return HexFault::WrongLength;
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return HexFault::None;
}

bool attempt(const crypto_sign_ed25519ph_state& prehash, const std::uint8_t* signature,
             const VerifyKey& key) {
  // Finishing the check changes the state, so each try works on a copy and the same prehash serves
  // every key and signature pair.
  crypto_sign_ed25519ph_state copy = prehash;
  return crypto_sign_ed25519ph_final_verify(&copy, signature, key.bytes.data()) == 0;
}

// Passes the checks of RFC 8032's strict verification that come before the
// group equation; libsodium then checks the equation itself.
bool signature_form_ok(const std::uint8_t* signature) {
  // A signature is R, an encoded point, followed by the scalar S, 32 bytes each.
  std::span<const std::uint8_t, 32> r(signature, 32);
  std::span<const std::uint8_t, 32> s(signature + 32, 32);
  return scalar_is_canonical(s) && is_valid_point(r);
}

}  // namespace

bool is_valid_point(std::span<const std::uint8_t, 32> encoded) {
  // sodium_init gives 1 when the library is already initialised, so only a negative result is a
  // failure.
  return sodium_init() >= 0 && crypto_core_ed25519_is_valid_point(encoded.data()) == 1;
}

bool scalar_is_canonical(std::span<const std::uint8_t, 32> s) {
  // Reducing S modulo L leaves it unchanged exactly when S is already below L.
  std::array<std::uint8_t, crypto_core_ed25519_NONREDUCEDSCALARBYTES> wide{};
  // The reduction takes 64 bytes. S is little-endian, so zeros above it keep its value: L itself
  // would reduce to 0 and be refused, while L - 1 comes back unchanged.
  std::copy(s.begin(), s.end(), wide.begin());
  std::array<std::uint8_t, crypto_core_ed25519_SCALARBYTES> reduced{};
  if (sodium_init() < 0) return false;
  crypto_core_ed25519_scalar_reduce(reduced.data(), wide.data());
  return std::equal(reduced.begin(), reduced.end(), s.begin());
}

std::expected<VerifyKey, std::string> select_update_verify_key(std::string_view hex) {
  VerifyKey key{};
  switch (decode_key_hex(hex, key.bytes)) {
    case HexFault::NotHex:
      return std::unexpected(fmt::format("{} must be 64 hex characters", PRIMARY_KEY_SETTING));
    case HexFault::WrongLength:
      return std::unexpected(
          fmt::format("{} must decode to exactly {} bytes", PRIMARY_KEY_SETTING, 32));
    case HexFault::None: break;
  }
  // Right length is not enough: the bytes must also encode a usable point.
  if (!is_valid_point(key.bytes))
    return std::unexpected(fmt::format("{} is not a valid key", PRIMARY_KEY_SETTING));
  return key;
}

std::expected<VerifyKey, std::string> prepare_legacy_key(std::string_view hex) {
  VerifyKey key{};
  // The point check runs only after a successful decode, when key.bytes has been filled.
  if (decode_key_hex(hex, key.bytes) != HexFault::None || !is_valid_point(key.bytes)) {
    return std::unexpected(std::string(ERR_LEGACY_KEY));
  }
  return key;
}

// SHA-512 through OpenSSL, which is several times faster than libsodium's
// portable code; both keep the standard running state, so it moves over.
struct SignedArchiveStream::Hash {
  SHA512_CTX ctx;
  Hash() { SHA512_Init(&ctx); }

  // Leaves the OpenSSL context as it was, so hashing could go on afterwards. The init call gives a
  // valid ph state, whose chaining values, bit count and pending bytes are then replaced.
  crypto_sign_ed25519ph_state as_prehash() const {
    crypto_sign_ed25519ph_state st;
    crypto_sign_ed25519ph_init(&st);
    static_assert(sizeof(st.hs.state) == sizeof(ctx.h) && sizeof(st.hs.buf) == sizeof(ctx.u.p));
    std::memcpy(st.hs.state, ctx.h, sizeof(ctx.h));
    st.hs.count[0] = ctx.Nh;  // bits, high word first
    st.hs.count[1] = ctx.Nl;
    // Only the bytes of the unfinished block are copied; libsodium works out their number from the
    // bit count. After 200 bytes one 128-byte block is done and 72 bytes wait, which matches 1600
    // bits.
    std::memcpy(st.hs.buf, ctx.u.p, ctx.num);
    return st;
  }
};

// These members are defined here because unique_ptr needs the complete Hash to destroy it. A
// moved-from stream has no hash and must not be fed again.
SignedArchiveStream::SignedArchiveStream() : hash_(std::make_unique<Hash>()) {}
SignedArchiveStream::~SignedArchiveStream() = default;
SignedArchiveStream::SignedArchiveStream(SignedArchiveStream&&) noexcept = default;
SignedArchiveStream& SignedArchiveStream::operator=(SignedArchiveStream&&) noexcept = default;

bool SignedArchiveStream::in_zip_part() const {
  // The header test is needed because both signature lengths are 0 before the count is known.
  return !fault_ && header_len_ == header_.size() && signatures_len_ == signatures_.size();
}

// Header, signatures and zip part may be split over calls at any byte; each stage takes what it
// lacks and passes on the rest. With 2 signatures the first 16 + 128 bytes are held back, so a
// first call with 1000 bytes hashes 856.
void SignedArchiveStream::update(std::span<const std::uint8_t> bytes) {
  // A fault is final: later bytes are ignored and verify returns its text.
  if (fault_) return;
  if (header_len_ < header_.size()) {
    const std::size_t take = std::min(bytes.size(), header_.size() - header_len_);
    std::copy_n(bytes.begin(), take, header_.begin() + static_cast<std::ptrdiff_t>(header_len_));
    header_len_ += take;
    bytes = bytes.subspan(take);
    if (header_len_ < header_.size()) return;
    // The count follows the 14 magic bytes, low byte first: 02 00 means 2 signatures.
    const std::size_t count =
        static_cast<std::size_t>(header_[14]) | (static_cast<std::size_t>(header_[15]) << 8);
    // The count is checked before the resize, which caps the signature block at 1024 * 64 = 65536
    // bytes.
    if (!std::equal(SIGNED_ARCHIVE_MAGIC.begin(), SIGNED_ARCHIVE_MAGIC.end(), header_.begin()) ||
        count == 0 || count > MAX_SIGNATURES) {
      fault_ = ERR_READ_SIGNATURES;
      return;
    }
    signatures_.resize(count * SIGNATURE_LEN);
  }
  if (signatures_len_ < signatures_.size()) {
    const std::size_t take = std::min(bytes.size(), signatures_.size() - signatures_len_);
    std::copy_n(bytes.begin(), take,
                signatures_.begin() + static_cast<std::ptrdiff_t>(signatures_len_));
    signatures_len_ += take;
    bytes = bytes.subspan(take);
  }
  // Only the zip part enters the hash, so the signatures cover neither the header nor each other.
  if (!bytes.empty()) SHA512_Update(&hash_->ctx, bytes.data(), bytes.size());
}

std::expected<std::size_t, std::string> SignedArchiveStream::verify(
    std::span<const VerifyKey> keys) const {
  if (sodium_init() < 0) return std::unexpected(std::string(ERR_READ_INPUT));
  if (fault_) return std::unexpected(*fault_);
  // The input ended before the signature block was complete.
  if (!in_zip_part()) return std::unexpected(std::string(ERR_READ_SIGNATURES));

  const crypto_sign_ed25519ph_state prehash = hash_->as_prehash();
  const std::size_t count = signatures_.size() / SIGNATURE_LEN;
  // The form of a signature does not depend on the key, so it is checked once, ahead of the key
  // loop.
  std::vector<char> form_ok(count);
  for (std::size_t i = 0; i < count; ++i)
    form_ok[i] = signature_form_ok(&signatures_[i * SIGNATURE_LEN]);

  // Keys form the outer loop, so the earliest matching key in `keys` is reported, whatever the
  // order of the signatures. With no keys the result is ERR_NO_MATCH.
  for (std::size_t k = 0; k < keys.size(); ++k) {
    // An invalid key is passed over and does not stop the others from matching.
    if (!is_valid_point(keys[k].bytes)) continue;
    for (std::size_t i = 0; i < count; ++i) {
      if (form_ok[i] && attempt(prehash, &signatures_[i * SIGNATURE_LEN], keys[k])) return k;
    }
  }
  return std::unexpected(std::string(ERR_NO_MATCH));
}

std::expected<std::size_t, std::string> verify_signed_archive(const ArchiveReader& read,
                                                              std::span<const VerifyKey> keys) {
  SignedArchiveStream stream;
  std::vector<std::uint8_t> buf(1 << 20);
  for (;;) {
    auto n = read(buf);
    // The reader's own text is dropped; the error depends only on how far the stream had come.
    if (!n)
      return std::unexpected(
          std::string(stream.in_zip_part() ? ERR_READ_INPUT : ERR_READ_SIGNATURES));
    // Short reads are fine, since just the bytes delivered are passed on; only 0 ends the loop.
    if (*n == 0) break;
    stream.update(std::span(buf.data(), *n));
  }
  return stream.verify(keys);
}

std::expected<std::size_t, std::string> verify_signed_archive(std::span<const std::uint8_t> archive,
                                                              std::span<const VerifyKey> keys) {
  std::size_t pos = 0;
  ArchiveReader reader =
      [&](std::span<std::uint8_t> out) -> std::expected<std::size_t, std::string> {
    // Once everything is handed out this is 0, which the reading loop takes as the end.
    const std::size_t n = std::min(out.size(), archive.size() - pos);
    std::memcpy(out.data(), archive.data() + pos, n);
    pos += n;
    return n;
  };
  return verify_signed_archive(reader, keys);
}

bool verify_ed25519ph(std::span<const std::uint8_t> message,
                      std::span<const std::uint8_t, 64> signature, const VerifyKey& key) {
  if (sodium_init() < 0) return false;
  // The cheap form checks come before the whole message is hashed.
  if (!signature_form_ok(signature.data()) || !is_valid_point(key.bytes)) {
    return false;
  }
  crypto_sign_ed25519ph_state state;
  // Here libsodium hashes the message itself; the state then goes through the same final check as
  // the streamed one.
  crypto_sign_ed25519ph_init(&state);
  crypto_sign_ed25519ph_update(&state, message.data(), message.size());
  return attempt(state, signature.data(), key);
}

}  // namespace kv_launcher_lib::game_updater
