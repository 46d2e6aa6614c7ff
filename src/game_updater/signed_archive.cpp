// The low-level SHA-512 context is the one whose running state can be handed
// to libsodium's Ed25519ph check; EVP hides it.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "game_updater/signed_archive.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <openssl/bn.h>
#include <sodium.h>
#include <openssl/sha.h>

#include <fmt/format.h>

#include "base/crypto/sha256.hpp"

namespace kv_launcher_lib::game_updater {
namespace {

// Curve arithmetic for the checks that must not depend on how libsodium was
// built (its compatibility mode skips the canonical-S and small-order tests).
struct BnFree {
  void operator()(BIGNUM* b) const { BN_free(b); }
};
struct CtxFree {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
using Ctx = std::unique_ptr<BN_CTX, CtxFree>;

Bn bn() { return Bn(BN_new()); }

struct Curve {
  Bn p, d, sqrt_m1, exp_p58;
  Curve() : p(bn()), d(bn()), sqrt_m1(bn()), exp_p58(bn()) {
    Ctx ctx(BN_CTX_new());
    BN_one(p.get());
    BN_lshift(p.get(), p.get(), 255);
    BN_sub_word(p.get(), 19);
    // d = -121665 / 121666
    Bn num = bn(), den = bn();
    BN_set_word(num.get(), 121665);
    BN_sub(num.get(), p.get(), num.get());
    BN_set_word(den.get(), 121666);
    BN_mod_inverse(den.get(), den.get(), p.get(), ctx.get());
    BN_mod_mul(d.get(), num.get(), den.get(), p.get(), ctx.get());
    // sqrt(-1) = 2^((p-1)/4)
    Bn two = bn(), e = bn();
    BN_set_word(two.get(), 2);
    BN_sub(e.get(), p.get(), BN_value_one());
    BN_rshift(e.get(), e.get(), 2);
    BN_mod_exp(sqrt_m1.get(), two.get(), e.get(), p.get(), ctx.get());
    // (p-5)/8
    BN_copy(exp_p58.get(), p.get());
    BN_sub_word(exp_p58.get(), 5);
    BN_rshift(exp_p58.get(), exp_p58.get(), 3);
  }
};

const Curve& curve() {
  static const Curve c;
  return c;
}

struct Point {
  Bn x = bn(), y = bn();
};

std::optional<Point> decode_point(std::span<const std::uint8_t, 32> encoded, BN_CTX* ctx) {
  const Curve& c = curve();
  std::array<std::uint8_t, 32> b;
  std::copy(encoded.begin(), encoded.end(), b.begin());
  const int x0 = b[31] >> 7;
  b[31] &= 0x7F;
  Point pt;
  BN_lebin2bn(b.data(), 32, pt.y.get());
  if (BN_cmp(pt.y.get(), c.p.get()) >= 0) return std::nullopt;
  Bn y2 = bn(), u = bn(), v = bn(), v3 = bn(), v7 = bn(), t = bn(), vx2 = bn();
  BN_mod_sqr(y2.get(), pt.y.get(), c.p.get(), ctx);
  BN_mod_sub(u.get(), y2.get(), BN_value_one(), c.p.get(), ctx);
  BN_mod_mul(v.get(), c.d.get(), y2.get(), c.p.get(), ctx);
  BN_mod_add(v.get(), v.get(), BN_value_one(), c.p.get(), ctx);
  BN_mod_sqr(v3.get(), v.get(), c.p.get(), ctx);
  BN_mod_mul(v3.get(), v3.get(), v.get(), c.p.get(), ctx);
  BN_mod_sqr(v7.get(), v3.get(), c.p.get(), ctx);
  BN_mod_mul(v7.get(), v7.get(), v.get(), c.p.get(), ctx);
  BN_mod_mul(t.get(), u.get(), v7.get(), c.p.get(), ctx);
  BN_mod_exp(t.get(), t.get(), c.exp_p58.get(), c.p.get(), ctx);
  BN_mod_mul(pt.x.get(), u.get(), v3.get(), c.p.get(), ctx);
  BN_mod_mul(pt.x.get(), pt.x.get(), t.get(), c.p.get(), ctx);
  BN_mod_sqr(vx2.get(), pt.x.get(), c.p.get(), ctx);
  BN_mod_mul(vx2.get(), vx2.get(), v.get(), c.p.get(), ctx);
  if (BN_cmp(vx2.get(), u.get()) != 0) {
    Bn neg_u = bn();
    BN_mod_sub(neg_u.get(), c.p.get(), u.get(), c.p.get(), ctx);
    if (BN_cmp(vx2.get(), neg_u.get()) != 0) return std::nullopt;
    BN_mod_mul(pt.x.get(), pt.x.get(), c.sqrt_m1.get(), c.p.get(), ctx);
  }
  if (BN_is_zero(pt.x.get()) && x0 == 1) return std::nullopt;
  if (BN_is_odd(pt.x.get()) != x0) BN_sub(pt.x.get(), c.p.get(), pt.x.get());
  return pt;
}

// Unified addition law on -x^2 + y^2 = 1 + d x^2 y^2, used for doubling; the
// denominators never vanish because d is not a square.
void double_point(Point& pt, BN_CTX* ctx) {
  const Curve& c = curve();
  Bn xy = bn(), x2 = bn(), y2 = bn(), dxy = bn(), den = bn(), nx = bn(), ny = bn();
  BN_mod_mul(xy.get(), pt.x.get(), pt.y.get(), c.p.get(), ctx);
  BN_mod_sqr(x2.get(), pt.x.get(), c.p.get(), ctx);
  BN_mod_sqr(y2.get(), pt.y.get(), c.p.get(), ctx);
  BN_mod_sqr(dxy.get(), xy.get(), c.p.get(), ctx);
  BN_mod_mul(dxy.get(), dxy.get(), c.d.get(), c.p.get(), ctx);
  BN_mod_add(den.get(), BN_value_one(), dxy.get(), c.p.get(), ctx);
  BN_mod_inverse(den.get(), den.get(), c.p.get(), ctx);
  BN_mod_add(nx.get(), xy.get(), xy.get(), c.p.get(), ctx);
  BN_mod_mul(nx.get(), nx.get(), den.get(), c.p.get(), ctx);
  BN_mod_sub(den.get(), BN_value_one(), dxy.get(), c.p.get(), ctx);
  BN_mod_inverse(den.get(), den.get(), c.p.get(), ctx);
  BN_mod_add(ny.get(), y2.get(), x2.get(), c.p.get(), ctx);
  BN_mod_mul(ny.get(), ny.get(), den.get(), c.p.get(), ctx);
  pt.x = std::move(nx);
  pt.y = std::move(ny);
}

// The group order L, little-endian.
constexpr std::array<std::uint8_t, 32> GROUP_ORDER = {
    0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

bool is_unicode_space(std::string_view s, std::size_t pos, std::size_t& len) {
  const auto c = static_cast<unsigned char>(s[pos]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
    len = 1;
    return true;
  }
  // The multi-byte members of Unicode's White_Space property.
  static constexpr std::string_view WIDE[] = {
      "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
      "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
      "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
      "\xE3\x80\x80"};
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

HexFault decode_key_hex(std::string_view text, std::array<std::uint8_t, 32>& out) {
  const std::string_view t = trim_unicode(text);
  if (t.size() % 2 != 0) return HexFault::NotHex;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(t.size() / 2);
  for (std::size_t i = 0; i < t.size(); i += 2) {
    const int hi = base::crypto::hex_digit_value(t[i]);
    const int lo = base::crypto::hex_digit_value(t[i + 1]);
    if (hi < 0 || lo < 0) return HexFault::NotHex;
    bytes.push_back(static_cast<std::uint8_t>((hi << 4) | lo));
  }
  if (bytes.size() != out.size()) return HexFault::WrongLength;
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return HexFault::None;
}

bool attempt(const crypto_sign_ed25519ph_state& prehash, const std::uint8_t* signature, const VerifyKey& key) {
  crypto_sign_ed25519ph_state copy = prehash;
  return crypto_sign_ed25519ph_final_verify(&copy, signature, key.bytes.data()) == 0;
}

// Passes the checks of RFC 8032's strict verification that come before the
// group equation; libsodium then checks the equation itself.
bool signature_form_ok(const std::uint8_t* signature) {
  std::span<const std::uint8_t, 32> r(signature, 32);
  std::span<const std::uint8_t, 32> s(signature + 32, 32);
  return scalar_is_canonical(s) && decodes_to_point(r) && !is_small_order_point(r);
}

}  // namespace

bool decodes_to_point(std::span<const std::uint8_t, 32> encoded) {
  Ctx ctx(BN_CTX_new());
  return decode_point(encoded, ctx.get()).has_value();
}

bool is_small_order_point(std::span<const std::uint8_t, 32> encoded) {
  Ctx ctx(BN_CTX_new());
  auto pt = decode_point(encoded, ctx.get());
  if (!pt) return false;
  for (int i = 0; i < 3; ++i) double_point(*pt, ctx.get());
  return BN_is_zero(pt->x.get()) && BN_is_one(pt->y.get());
}

bool scalar_is_canonical(std::span<const std::uint8_t, 32> s) {
  for (int i = 31; i >= 0; --i) {
    if (s[i] != GROUP_ORDER[i]) return s[i] < GROUP_ORDER[i];
  }
  return false;  // equal to L
}

std::expected<VerifyKey, std::string> select_update_verify_key(std::string_view hex) {
  VerifyKey key{};
  switch (decode_key_hex(hex, key.bytes)) {
    case HexFault::NotHex: return std::unexpected(fmt::format("{} must be 64 hex characters", PRIMARY_KEY_SETTING));
    case HexFault::WrongLength:
      return std::unexpected(fmt::format("{} must decode to exactly {} bytes", PRIMARY_KEY_SETTING, 32));
    case HexFault::None: break;
  }
  if (!decodes_to_point(key.bytes)) return std::unexpected(fmt::format("{} is not a valid key", PRIMARY_KEY_SETTING));
  return key;
}

std::expected<VerifyKey, std::string> prepare_legacy_key(std::string_view hex) {
  VerifyKey key{};
  if (decode_key_hex(hex, key.bytes) != HexFault::None || !decodes_to_point(key.bytes)) {
    return std::unexpected(std::string(ERR_LEGACY_KEY));
  }
  return key;
}

// SHA-512 through OpenSSL, which is several times faster than libsodium's
// portable code; both keep the standard running state, so it moves over.
struct SignedArchiveStream::Hash {
  SHA512_CTX ctx;
  Hash() { SHA512_Init(&ctx); }

  crypto_sign_ed25519ph_state as_prehash() const {
    crypto_sign_ed25519ph_state st;
    crypto_sign_ed25519ph_init(&st);
    static_assert(sizeof(st.hs.state) == sizeof(ctx.h) && sizeof(st.hs.buf) == sizeof(ctx.u.p));
    std::memcpy(st.hs.state, ctx.h, sizeof(ctx.h));
    st.hs.count[0] = ctx.Nh;  // bits, high word first
    st.hs.count[1] = ctx.Nl;
    std::memcpy(st.hs.buf, ctx.u.p, ctx.num);
    return st;
  }
};

SignedArchiveStream::SignedArchiveStream() : hash_(std::make_unique<Hash>()) {}
SignedArchiveStream::~SignedArchiveStream() = default;
SignedArchiveStream::SignedArchiveStream(SignedArchiveStream&&) noexcept = default;
SignedArchiveStream& SignedArchiveStream::operator=(SignedArchiveStream&&) noexcept = default;

bool SignedArchiveStream::in_zip_part() const {
  return !fault_ && header_len_ == header_.size() && signatures_len_ == signatures_.size();
}

void SignedArchiveStream::update(std::span<const std::uint8_t> bytes) {
  if (fault_) return;
  if (header_len_ < header_.size()) {
    const std::size_t take = std::min(bytes.size(), header_.size() - header_len_);
    std::copy_n(bytes.begin(), take, header_.begin() + static_cast<std::ptrdiff_t>(header_len_));
    header_len_ += take;
    bytes = bytes.subspan(take);
    if (header_len_ < header_.size()) return;
    const std::size_t count = static_cast<std::size_t>(header_[14]) | (static_cast<std::size_t>(header_[15]) << 8);
    if (!std::equal(SIGNED_ARCHIVE_MAGIC.begin(), SIGNED_ARCHIVE_MAGIC.end(), header_.begin()) || count == 0 ||
        count > MAX_SIGNATURES) {
      fault_ = ERR_READ_SIGNATURES;
      return;
    }
    signatures_.resize(count * SIGNATURE_LEN);
  }
  if (signatures_len_ < signatures_.size()) {
    const std::size_t take = std::min(bytes.size(), signatures_.size() - signatures_len_);
    std::copy_n(bytes.begin(), take, signatures_.begin() + static_cast<std::ptrdiff_t>(signatures_len_));
    signatures_len_ += take;
    bytes = bytes.subspan(take);
  }
  if (!bytes.empty()) SHA512_Update(&hash_->ctx, bytes.data(), bytes.size());
}

std::expected<std::size_t, std::string> SignedArchiveStream::verify(std::span<const VerifyKey> keys) const {
  if (sodium_init() < 0) return std::unexpected(std::string(ERR_READ_INPUT));
  if (fault_) return std::unexpected(*fault_);
  if (!in_zip_part()) return std::unexpected(std::string(ERR_READ_SIGNATURES));

  const crypto_sign_ed25519ph_state prehash = hash_->as_prehash();
  const std::size_t count = signatures_.size() / SIGNATURE_LEN;
  std::vector<char> form_ok(count);
  for (std::size_t i = 0; i < count; ++i) form_ok[i] = signature_form_ok(&signatures_[i * SIGNATURE_LEN]);

  for (std::size_t k = 0; k < keys.size(); ++k) {
    if (is_small_order_point(keys[k].bytes)) continue;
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
    if (!n) return std::unexpected(std::string(stream.in_zip_part() ? ERR_READ_INPUT : ERR_READ_SIGNATURES));
    if (*n == 0) break;
    stream.update(std::span(buf.data(), *n));
  }
  return stream.verify(keys);
}

std::expected<std::size_t, std::string> verify_signed_archive(std::span<const std::uint8_t> archive,
                                                              std::span<const VerifyKey> keys) {
  std::size_t pos = 0;
  ArchiveReader reader = [&](std::span<std::uint8_t> out) -> std::expected<std::size_t, std::string> {
    const std::size_t n = std::min(out.size(), archive.size() - pos);
    std::memcpy(out.data(), archive.data() + pos, n);
    pos += n;
    return n;
  };
  return verify_signed_archive(reader, keys);
}

bool verify_ed25519ph(std::span<const std::uint8_t> message, std::span<const std::uint8_t, 64> signature,
                      const VerifyKey& key) {
  if (sodium_init() < 0) return false;
  if (!signature_form_ok(signature.data()) || !decodes_to_point(key.bytes) || is_small_order_point(key.bytes)) {
    return false;
  }
  crypto_sign_ed25519ph_state state;
  crypto_sign_ed25519ph_init(&state);
  crypto_sign_ed25519ph_update(&state, message.data(), message.size());
  return attempt(state, signature.data(), key);
}

}  // namespace kv_launcher_lib::game_updater
