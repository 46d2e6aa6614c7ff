// The signature block of update archives and the strict Ed25519ph check.
#include <gtest/gtest.h>
#include <sodium.h>

#include <string>
#include <vector>

#include "game_updater/signed_archive.hpp"
#include "support/signed_archive_builder.hpp"

namespace gu = kv_launcher_lib::game_updater;
using kv_test::TestKeyPair;

namespace {

// Reads two digits per step and drops an odd last digit, so "abc" gives the single byte 0xAB.
// std::stoi throws when a pair does not start with a hex digit, so this is for well-formed
// literals only.
std::vector<std::uint8_t> from_hex(const std::string& hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

gu::VerifyKey key_of(const TestKeyPair& k) {
  return gu::VerifyKey{k.public_key};
}

// Ed25519ph signs the SHA-512 hash of the message, so the message can be fed in parts before the
// final call. The result is 64 raw bytes, R in the first 32 and S in the last 32, a layout the
// strict tests rely on when they edit single halves.
std::string ph_signature(const TestKeyPair& k, const std::string& message) {
  crypto_sign_ed25519ph_state st;
  crypto_sign_ed25519ph_init(&st);
  crypto_sign_ed25519ph_update(&st, reinterpret_cast<const unsigned char*>(message.data()),
                               message.size());
  std::string sig(64, '\0');
  crypto_sign_ed25519ph_final_create(&st, reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                                     k.secret_key.data());
  return sig;
}

// Magic, the raw count field, the signatures and the zip part, concatenated.
std::string signed_file(std::uint16_t count_field, const std::vector<std::string>& sigs,
                        const std::string& zip_part) {
  std::string f(reinterpret_cast<const char*>(gu::SIGNED_ARCHIVE_MAGIC.data()),
                gu::SIGNED_ARCHIVE_MAGIC.size());
  // The count goes out low byte first: 1025 is 0x0401 and becomes 01 04. It is not compared with
  // sigs.size(), which lets a test promise more signatures than it supplies.
  f.push_back(static_cast<char>(count_field & 0xFF));
  f.push_back(static_cast<char>(count_field >> 8));
  for (const auto& s : sigs) f += s;
  return f + zip_part;
}

// On success the value is the index of the matching key in `keys`, not the position of the
// signature in the file.
std::expected<std::size_t, std::string> verify(const std::string& file,
                                               const std::vector<gu::VerifyKey>& keys) {
  return gu::verify_signed_archive(
      std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()), keys);
}

const std::string ZIP_PART = "PK\x05\x06 pretend zip part";

}  // namespace

// A published vector ties the check to the standard. Signatures made and checked by the same
// library alone would not show that both sides use the right variant.
TEST(Ed25519ph, Rfc8032Section73AbcVector) {
  ASSERT_GE(sodium_init(), 0);
  const auto pk = from_hex("ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf");
  const auto sig = from_hex(
      "98a70222f0b8121aa9d30f813d683f809e462b469c7ff87639499bb94e6dae41"
      "31f85042463c2a355a2003d062adf5aaa10b8c61e636062aaad11c2a26083406");
  gu::VerifyKey key{};
  std::copy(pk.begin(), pk.end(), key.bytes.begin());
  const std::string abc = "abc";
  const std::span<const std::uint8_t> msg(reinterpret_cast<const std::uint8_t*>(abc.data()),
                                          abc.size());
  // The fixed-extent span requires exactly 64 bytes behind the pointer; the 128 hex digits above
  // decode to just that.
  EXPECT_TRUE(gu::verify_ed25519ph(msg, std::span<const std::uint8_t, 64>(sig.data(), 64), key));

  // The vector's secret key signs to the same bytes, and a changed message fails.
  std::array<std::uint8_t, 32> seed{};
  const auto sk = from_hex("833fe62409237b9d62ec77587520911e9a759cec1d19755b7da901b96dca3d42");
  std::copy(sk.begin(), sk.end(), seed.begin());
  const auto pair = TestKeyPair::from_seed(seed);
  EXPECT_EQ(kv_test::to_hex(pair.public_key.data(), 32),
            "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf");
  // Ed25519 signatures are deterministic, so the helper has to reproduce the vector byte for byte.
  // This also vouches for ph_signature in the tests below.
  const std::string own = ph_signature(pair, abc);
  EXPECT_EQ(kv_test::to_hex(reinterpret_cast<const std::uint8_t*>(own.data()), 64),
            kv_test::to_hex(sig.data(), 64));
  const std::string abd = "abd";
  EXPECT_FALSE(
      gu::verify_ed25519ph(std::span(reinterpret_cast<const std::uint8_t*>(abd.data()), abd.size()),
                           std::span<const std::uint8_t, 64>(sig.data(), 64), key));
}

TEST(UpdateVerifyKey, KeyTextsDecodeOrNameTheSetting) {
  const auto pair = TestKeyPair::generate();
  const std::string hex = pair.public_hex();
  std::string upper = hex;
  // The cast to unsigned char comes first because std::toupper is undefined for negative char
  // values.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  // The last text is wrapped in U+00A0 and U+3000, so trimming has to cover Unicode white space
  // and not just the ASCII blanks.
  for (const std::string& text :
       {hex, "  " + hex + "\n", "\t\r\n" + upper + " ", "\xC2\xA0" + hex + "\xE3\x80\x80"}) {
    auto k = gu::select_update_verify_key(text);
    ASSERT_TRUE(k.has_value()) << text;
    EXPECT_EQ(k->bytes, pair.public_key);
  }

  struct Case {
    std::string text;
    std::string error;
  };
  // Decodes to 32 bytes of 0xFF, so it passes the digit and length checks and can only be refused
  // as a point.
  const std::string bad_point(64, 'f');  // y above the field prime
  // Two kinds of text fault have their own messages. An odd digit count (63) or a non-hex digit
  // ("zz") gives the "64 hex characters" text, while clean pairs of the wrong number (0, 31 or 33
  // bytes) give the "32 bytes" text.
  const Case cases[] = {
      {hex.substr(1), "KV_GAME_UPDATE_VERIFY_KEY_HEX must be 64 hex characters"},
      {hex.substr(0, 62) + "zz", "KV_GAME_UPDATE_VERIFY_KEY_HEX must be 64 hex characters"},
      {"", "KV_GAME_UPDATE_VERIFY_KEY_HEX must decode to exactly 32 bytes"},
      {hex.substr(0, 62), "KV_GAME_UPDATE_VERIFY_KEY_HEX must decode to exactly 32 bytes"},
      {hex + "00", "KV_GAME_UPDATE_VERIFY_KEY_HEX must decode to exactly 32 bytes"},
      {bad_point, "KV_GAME_UPDATE_VERIFY_KEY_HEX is not a valid key"},
  };
  for (const auto& c : cases) {
    auto k = gu::select_update_verify_key(c.text);
    ASSERT_FALSE(k.has_value()) << c.text;
    EXPECT_EQ(k.error(), c.error) << c.text;
  }

  EXPECT_TRUE(gu::prepare_legacy_key(hex).has_value());
  // The legacy key has one message for every fault: an invalid point, 31 bytes and text that is
  // not hex all read the same.
  for (const std::string& bad : {bad_point, hex.substr(2), std::string("xyz")}) {
    auto k = gu::prepare_legacy_key(bad);
    ASSERT_FALSE(k.has_value());
    EXPECT_EQ(k.error(), "legacy game update verifying key is invalid");
  }
  // The build's own settings are usable keys.
  EXPECT_TRUE(gu::select_update_verify_key().has_value());
  EXPECT_TRUE(gu::prepare_legacy_key().has_value());
}

TEST(SignedArchive, MalformedBlocksCannotBeRead) {
  const auto k = TestKeyPair::generate();
  // A genuine signature under the key that is passed in, so a file refused below fails because of
  // its block and not for want of a match.
  const std::string sig = ph_signature(k, ZIP_PART);
  std::string wrong_tail = signed_file(1, {sig}, ZIP_PART);
  // The magic is 14 bytes long and ends in two zero bytes after "ed25519ph"; index 12 is the first
  // of them.
  wrong_tail[12] = 1;
  std::string wrong_magic = signed_file(1, {sig}, ZIP_PART);
  // Index 3 is the "e" of "ed25519ph", so the comparison has to be case-sensitive.
  wrong_magic[3] = 'E';
  // Fifteen bytes end in the middle of the count field, which sits at offsets 14 and 15. The 1025
  // signatures are all present, so only the limit of 1024 can refuse them. For 0x0100, a reader
  // with the wrong byte order would see a count of 1 and accept the file.
  const std::vector<std::string> files = {
      signed_file(1, {sig}, ZIP_PART).substr(0, 15),
      wrong_tail,
      wrong_magic,
      signed_file(0, {}, ZIP_PART),
      signed_file(1025, std::vector<std::string>(1025, sig), ZIP_PART),
      signed_file(3, {sig, sig}, ""),        // promises three, holds two
      signed_file(0x0100, {sig}, ZIP_PART),  // bytes 00 01: 256 signatures
  };
  for (const auto& f : files) {
    auto r = verify(f, {key_of(k)});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "could not read signatures from input");
  }
}

TEST(SignedArchive, FindsTheMatchingPairKeysFirst) {
  const auto primary = TestKeyPair::generate();
  const auto legacy = TestKeyPair::generate();
  const auto stranger = TestKeyPair::generate();
  const std::vector<gu::VerifyKey> keys = {key_of(primary), key_of(legacy)};

  // Only the third of three verifies, under the legacy key.
  auto r = verify(signed_file(3,
                              {ph_signature(stranger, ZIP_PART), std::string(64, '\x07'),
                               ph_signature(legacy, ZIP_PART)},
                              ZIP_PART),
                  keys);
  ASSERT_TRUE(r.has_value()) << r.error();
  // Index 1 is the legacy key, although its signature stands third in the file.
  EXPECT_EQ(*r, 1u);

  // 1024 signatures are accepted, the good one last.
  std::vector<std::string> many(1023, ph_signature(stranger, ZIP_PART));
  // Brings the list to 1024, the highest count allowed, with the match in the last place so that a
  // search ending early would miss it.
  many.push_back(ph_signature(primary, ZIP_PART));
  r = verify(signed_file(1024, many, ZIP_PART), keys);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, 0u);

  // An empty zip part is hashed like any other.
  r = verify(signed_file(1, {ph_signature(primary, "")}, ""), keys);
  ASSERT_TRUE(r.has_value());

  // Tampered part, wrong key, plain Ed25519 and an empty key list find nothing.
  std::string plain(64, '\0');
  // Plain Ed25519 signs the message itself, without the prehash and its domain prefix. The
  // signature is genuine and from the primary key, yet it must not count as a prehashed one.
  crypto_sign_ed25519_detached(reinterpret_cast<unsigned char*>(plain.data()), nullptr,
                               reinterpret_cast<const unsigned char*>(ZIP_PART.data()),
                               ZIP_PART.size(), primary.secret_key.data());
  const std::string good = ph_signature(primary, ZIP_PART);
  // Each block here is well formed, so the error has to be the "no matching pair" text and not the
  // one for unreadable signatures.
  const std::vector<std::pair<std::string, std::vector<gu::VerifyKey>>> misses = {
      {signed_file(1, {good}, ZIP_PART + "x"), keys},
      {signed_file(1, {ph_signature(stranger, ZIP_PART)}, ZIP_PART), keys},
      {signed_file(1, {plain}, ZIP_PART), keys},
      {signed_file(1, {good}, ZIP_PART), {}},
  };
  for (const auto& [file, ks] : misses) {
    auto m = verify(file, ks);
    ASSERT_FALSE(m.has_value());
    EXPECT_EQ(m.error(), "no matching key/signature pair found");
  }
}

TEST(SignedArchive, StrictChecksRejectMalleableAndSmallOrderForms) {
  ASSERT_GE(sodium_init(), 0);
  const auto k = TestKeyPair::generate();
  const std::string good = ph_signature(k, ZIP_PART);

  // S + L verifies under a lax check; strict verification refuses it.
  static const std::uint8_t L[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58,
                                     0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
                                     0,    0,    0,    0,    0,    0,    0,    0,
                                     0,    0,    0,    0,    0,    0,    0,    0x10};
  // S fills bytes 32 to 63, lowest byte first, and L is the order of the base point in the same
  // byte order. Adding L leaves [S]B unchanged, so a second byte string would pass for the same
  // message.
  std::string malleated = good;
  unsigned carry = 0;
  for (int i = 0; i < 32; ++i) {
    // Byte-wise addition with carry: 0x20 + 0xED = 0x10D stores 0x0D and carries 1. As S is below
    // L, the sum stays below 2^254 and nothing is carried out of the last byte. The cast keeps
    // bytes from 0x80 up from being added as negative numbers.
    const unsigned v = static_cast<unsigned char>(malleated[32 + i]) + L[i] + carry;
    malleated[32 + i] = static_cast<char>(v & 0xFF);
    carry = v >> 8;
  }
  EXPECT_FALSE(gu::scalar_is_canonical(std::span<const std::uint8_t, 32>(
      reinterpret_cast<const std::uint8_t*>(malleated.data()) + 32, 32)));
  EXPECT_FALSE(verify(signed_file(1, {malleated}, ZIP_PART), {key_of(k)}).has_value());

  // The neutral element and a point of order 2 are no valid points; a real key is.
  std::array<std::uint8_t, 32> identity{};
  // A point is encoded as its y coordinate, lowest byte first, with the sign of x in the top bit.
  // The neutral element (0, 1) is therefore a 1 followed by zeros.
  identity[0] = 1;
  std::array<std::uint8_t, 32> order2{};
  order2.fill(0);
  // The prime p = 2^255 - 19 is ED FF ... FF 7F in this order, so p - 1 starts with EC. The point
  // (0, -1) doubled gives the neutral element.
  order2[0] = 0xEC;  // y = p - 1
  for (int i = 1; i < 31; ++i) order2[i] = 0xFF;
  order2[31] = 0x7F;
  EXPECT_FALSE(gu::is_valid_point(identity));
  EXPECT_FALSE(gu::is_valid_point(order2));
  EXPECT_TRUE(gu::is_valid_point(k.public_key));
  // A key with a small-order part mixed in is refused at configuration.
  std::array<std::uint8_t, 32> mixed{};
  // The sum has order 2L: it is not a small-order point itself, so a check against a list of those
  // would let it through. Only a test for membership in the prime-order group refuses it.
  ASSERT_EQ(crypto_core_ed25519_add(mixed.data(), k.public_key.data(), order2.data()), 0);
  EXPECT_FALSE(gu::is_valid_point(mixed));
  EXPECT_FALSE(gu::select_update_verify_key(kv_test::to_hex(mixed.data(), 32)).has_value());

  // With A the neutral element, R = [S]B passes the bare group equation for
  // any message; the small-order rule is what stops it.
  std::string forged(64, '\0');
  auto* f = reinterpret_cast<unsigned char*>(forged.data());
  // The random S is below L, so the canonical check cannot be what rejects this signature.
  crypto_core_ed25519_scalar_random(f + 32);
  // R is written to the first half from the S in the second. The call without clamping is needed
  // because clamping would change the scalar and R would no longer equal [S]B.
  ASSERT_EQ(crypto_scalarmult_ed25519_base_noclamp(f, f + 32), 0);
  // The key is built directly, past select_update_verify_key, so the verification itself has to
  // refuse it.
  auto r = verify(signed_file(1, {forged}, ZIP_PART), {gu::VerifyKey{identity}});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "no matching key/signature pair found");

  // A small-order R is no match either.
  std::string small_r = good;
  std::copy(identity.begin(), identity.end(), small_r.begin());
  EXPECT_FALSE(verify(signed_file(1, {small_r}, ZIP_PART), {key_of(k)}).has_value());
}

TEST(SignedArchiveStream, PiecesOfAnySizeGiveTheSameCheck) {
  // Zip parts around SHA-512's 128-byte block and its 112-byte length field,
  // fed in pieces that cut the header, the signatures and the blocks anywhere.
  static const auto signer = TestKeyPair::generate();
  // The signer is second, so a correct result is index 1 and cannot be confused with a default of
  // 0.
  const std::vector<gu::VerifyKey> keys = {key_of(TestKeyPair::generate()), key_of(signer)};
  // 111 bytes and the 0x80 padding byte reach offset 112, leaving just enough room for the length
  // field; 112 bytes push it into another block.
  for (std::size_t len : {0, 1, 111, 112, 127, 128, 129, 255, 256, 3 * 1048576 + 5}) {
    std::string zip(len, '\0');
    for (std::size_t i = 0; i < len; ++i) zip[i] = static_cast<char>(i * 7 + len);
    const std::string file =
        signed_file(2, {std::string(64, '\x01'), ph_signature(signer, zip)}, zip);
    // The zip part starts at 16 + 2 * 64 = 144. Pieces of 1 split the count field, 16 ends exactly
    // after it, 100 cuts the second signature, and from 4096 up the header and signatures arrive
    // in one call.
    for (std::size_t piece : {1, 7, 16, 100, 4096, 1 << 20}) {
      // One-byte pieces of the 3 MiB part would mean over three million calls, so the large length
      // runs with large pieces only.
      if (len > 1000 && piece < 4096) continue;
      SCOPED_TRACE(std::to_string(len) + " in pieces of " + std::to_string(piece));
      gu::SignedArchiveStream stream;
      for (std::size_t at = 0; at < file.size(); at += piece) {
        const std::size_t n = std::min(piece, file.size() - at);
        stream.update(std::span(reinterpret_cast<const std::uint8_t*>(file.data()) + at, n));
      }
      auto r = stream.verify(keys);
      ASSERT_TRUE(r.has_value()) << r.error();
      EXPECT_EQ(*r, 1u);
    }
    std::string tampered = file;
    // With an empty zip part the last byte of the file belongs to the signature, so there is no
    // zip byte to change.
    if (len > 0) {
      tampered.back() ^= 1;
      EXPECT_EQ(verify(tampered, keys).error(), gu::ERR_NO_MATCH);
    }
  }
  // Cut off inside the signatures.
  gu::SignedArchiveStream stream;
  // The count asks for two signatures but the file ends after one, at byte 80 of 144. The stream
  // must still be waiting for signature bytes, and verify must report a read error instead of a
  // failed match.
  const std::string file = signed_file(2, {std::string(64, '\x01')}, "");
  stream.update(std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()));
  EXPECT_FALSE(stream.in_zip_part());
  EXPECT_EQ(stream.verify(keys).error(), gu::ERR_READ_SIGNATURES);
}
