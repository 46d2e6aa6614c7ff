// make-signed-archive: writes a signed update archive of about SIZE bytes for
// the update benchmark, signed by a throw-away key (or one made from --seed),
// and prints the key and the archive's SHA-256 for the manifest.
//
//   make-signed-archive OUT --size BYTES [--seed HEX64] [--file-size BYTES] [--level 0-9]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "support/signed_archive_builder.hpp"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: make-signed-archive OUT --size BYTES [--seed HEX64] [--file-size BYTES] "
               "[--level 0-9]\n");
  return 2;
}

// Game files are mostly already compressed; every other file stands for one
// (random bytes, stored) and the rest for text-like data (deflated).
void fill(std::vector<unsigned char>& buf, std::uint64_t& state, bool compressible) {
  for (std::size_t i = 0; i < buf.size(); i += 8) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    std::uint64_t v = state;
    for (std::size_t k = 0; k < 8 && i + k < buf.size(); ++k, v >>= 8) {
      buf[i + k] = compressible ? static_cast<unsigned char>("etaoinshrdlucmfw"[v & 15])
                                : static_cast<unsigned char>(v);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string out = argv[1];
  std::uint64_t size = 0, file_size = 64ull << 20;
  int level = 1;
  std::string seed_hex;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--size")
      size = std::strtoull(argv[i + 1], nullptr, 10);
    else if (a == "--file-size")
      file_size = std::strtoull(argv[i + 1], nullptr, 10);
    else if (a == "--level")
      level = std::atoi(argv[i + 1]);
    else if (a == "--seed")
      seed_hex = argv[i + 1];
    else
      return usage();
  }
  if (size == 0 || file_size == 0) return usage();

  kv_test::TestKeyPair key;
  if (seed_hex.size() == 64) {
    std::array<std::uint8_t, 32> seed{};
    for (std::size_t i = 0; i < 32; ++i)
      seed[i] = static_cast<std::uint8_t>(std::stoi(seed_hex.substr(2 * i, 2), nullptr, 16));
    key = kv_test::TestKeyPair::from_seed(seed);
  } else {
    key = kv_test::TestKeyPair::generate();
  }

  kv_test::SignedArchiveFileWriter writer(out, key, level);
  std::vector<unsigned char> buf(1 << 20);
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  for (int n = 0; writer.bytes_written() < size; ++n) {
    const bool compressible = n % 2 == 1;
    writer.begin_file("data/file_" + std::to_string(n) + (compressible ? ".txt" : ".pak"),
                      compressible ? 8 : 0);
    for (std::uint64_t left = file_size; left > 0 && writer.bytes_written() < size;) {
      buf.resize(static_cast<std::size_t>(std::min<std::uint64_t>(left, 1 << 20)));
      fill(buf, state, compressible);
      writer.write(buf.data(), buf.size());
      left -= buf.size();
    }
    writer.end_file();
  }
  writer.begin_file("Grid.exe", 0);
  writer.write("MZ bench", 8);
  writer.end_file();
  writer.finish();

  // The manifest needs the digest; reading the file back keeps memory flat.
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  std::FILE* f = std::fopen(out.c_str(), "rb");
  if (f == nullptr) return 1;
  std::vector<unsigned char> rb(1 << 20);
  std::uint64_t total = 0;
  for (std::size_t n; (n = std::fread(rb.data(), 1, rb.size(), f)) > 0; total += n)
    EVP_DigestUpdate(ctx, rb.data(), n);
  std::fclose(f);
  unsigned char md[32];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx, md, &len);
  EVP_MD_CTX_free(ctx);
  std::printf("public_key=%s\nsha256=%s\nsize=%llu\n", key.public_hex().c_str(),
              kv_test::to_hex(md, len).c_str(), static_cast<unsigned long long>(total));
  return 0;
}
