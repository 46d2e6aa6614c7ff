/*
 * Makes a random signing key and writes public keys and signatures as minisign text, so tests can
 * produce valid, foreign or altered releases without the minisign tool. One key object supplies
 * both sides: its public part goes into the updater's settings, and its secret part signs the
 * bytes a test serves. The key id stands in both texts, which lets a verifier tell a wrong key
 * from a wrong signature.
 */
#pragma once
// A throwaway minisign key pair made with libsodium, and signatures in the
// .minisig format made with it, for the self-update tests.
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include <sodium.h>

namespace kv_test::self_update {

inline std::string to_base64(std::string_view bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  // sodium_base64_encoded_len counts the NUL: 3 bytes need 4 characters, so it returns 5 and one
  // is cut off.
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

struct MinisignTestKey {
  std::array<unsigned char, 8> id{};
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pk{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> sk{};

  MinisignTestKey() {
    // Must come before the key and the random id are made. It returns 1 when the library is
    // already set up, so further keys can be created; only a negative result is a failure.
    if (sodium_init() < 0) throw std::runtime_error("libsodium");
    crypto_sign_keypair(pk.data(), sk.data());
    randombytes_buf(id.data(), id.size());
  }

  // The key line holds 2 + 8 + 32 = 42 bytes, which is 56 Base64 characters.
  std::string public_key_file() const {
    std::string raw = "Ed";
    raw.append(reinterpret_cast<const char*>(id.data()), id.size());
    raw.append(reinterpret_cast<const char*>(pk.data()), pk.size());
    return "untrusted comment: minisign public key (test)\n" + to_base64(raw) + "\n";
  }
  // The form the launcher's setting holds.
  std::string public_key_setting() const { return to_base64(public_key_file()); }

  struct SignOptions {
    bool legacy = false;  // "Ed": the file itself is signed, not its hash
    std::string trusted_comment = "timestamp:1714564800\tfile:kv-launcher";
    std::string shown_trusted_comment;  // when set, replaces the signed comment in the file
  };

  std::string sign(std::string_view data, const SignOptions& o) const {
    std::array<unsigned char, crypto_sign_BYTES> sig{};
    if (o.legacy) {
      crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(data.data()),
                           data.size(), sk.data());
    } else {
      // The unkeyed digest has the full 64 bytes; BLAKE2b mixes the length into the hash, so a
      // shorter digest would not be a prefix of this one.
      unsigned char digest[crypto_generichash_BYTES_MAX];
      crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()),
                         data.size(), nullptr, 0);
      crypto_sign_detached(sig.data(), nullptr, digest, sizeof digest, sk.data());
    }
    // Only the case of the second letter tells a verifier whether the file or its hash was signed.
    std::string line = o.legacy ? "Ed" : "ED";
    line.append(reinterpret_cast<const char*>(id.data()), id.size());
    line.append(reinterpret_cast<const char*>(sig.data()), sig.size());

    // The second signature covers the 64 raw bytes of the first, followed by the trusted comment
    // without its label. This ties the comment to this one signature.
    std::string global_message(reinterpret_cast<const char*>(sig.data()), sig.size());
    global_message += o.trusted_comment;
    std::array<unsigned char, crypto_sign_BYTES> global{};
    crypto_sign_detached(global.data(), nullptr,
                         reinterpret_cast<const unsigned char*>(global_message.data()),
                         global_message.size(), sk.data());
    // A replaced comment is shown but not signed, so the file's signature still holds while the
    // comment's fails.
    std::string shown =
        o.shown_trusted_comment.empty() ? o.trusted_comment : o.shown_trusted_comment;
    return "untrusted comment: signature from minisign secret key\n" + to_base64(line) +
           "\ntrusted comment: " + shown + "\n" +
           to_base64(
               std::string_view(reinterpret_cast<const char*>(global.data()), global.size())) +
           "\n";
  }
  // An overload, because a default argument here could not use SignOptions' member initialisers
  // before the enclosing struct is complete.
  std::string sign(std::string_view data) const { return sign(data, SignOptions{}); }
};

}  // namespace kv_test::self_update
