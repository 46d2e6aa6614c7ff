#pragma once
// Test-only: Ed25519 key pairs and signed update archives (a block of
// Ed25519ph signatures in front of a zip archive whose offsets count from the
// start of the whole file). Zip bytes are written here, so entry names, flags,
// extra fields and methods are exactly what a test asks for.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv_test {

struct TestKeyPair {
  std::array<std::uint8_t, 32> public_key{};
  std::array<std::uint8_t, 64> secret_key{};

  static TestKeyPair generate();
  static TestKeyPair from_seed(const std::array<std::uint8_t, 32>& seed);
  std::string public_hex() const;
};

struct EntrySpec {
  EntrySpec(std::string n, std::string d, std::uint16_t m = 8)
      : name(std::move(n)), data(std::move(d)), method(m) {}
  EntrySpec& utf8() {
    utf8_flag = true;
    return *this;
  }
  EntrySpec& with_extra(std::string e) {
    extra = std::move(e);
    return *this;
  }
  EntrySpec& declare_method(std::uint16_t m) {
    declared_method = m;
    return *this;
  }

  std::string name;  // raw bytes as stored
  std::string data;
  std::uint16_t method = 8;  // 0 stored, 8 deflate
  std::optional<std::uint16_t>
      declared_method;  // written instead of `method` (data stays as `method` made it)
  bool utf8_flag = false;
  std::string extra;  // raw extra-field bytes of the central header
};

enum class SignatureKind { Ed25519ph, PlainEd25519, Garbage };

struct SignatureSpec {
  const TestKeyPair* key = nullptr;
  SignatureKind kind = SignatureKind::Ed25519ph;
};

struct ArchiveSpec {
  std::vector<EntrySpec> entries;
  std::vector<SignatureSpec> signatures;
  bool zip64 = false;         // ZIP64 records and extra fields even for small values
  bool shift_offsets = true;  // false: offsets as if the zip stood alone
};

// A whole signed archive in memory.
std::string build_signed_archive(const ArchiveSpec& spec);

// Streams a signed archive to a file, for archives too large for memory.
// One Ed25519ph signature by `key`; ZIP64 records where sizes need them.
class SignedArchiveFileWriter {
 public:
  SignedArchiveFileWriter(const std::filesystem::path& path, const TestKeyPair& key,
                          int deflate_level = 1);
  ~SignedArchiveFileWriter();
  void begin_file(const std::string& name, std::uint16_t method);
  void write(const void* data, std::size_t len);
  void end_file();
  void finish();
  std::uint64_t bytes_written() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Extra-field helpers.
std::string unicode_path_extra(std::string_view stored_name, std::string_view utf8_name,
                               std::optional<std::uint32_t> crc_override = std::nullopt);

std::string sha256_hex(std::string_view data);
std::string to_hex(const std::uint8_t* data, std::size_t len);
void write_file(const std::filesystem::path& path, std::string_view data);
std::string read_file(const std::filesystem::path& path);

}  // namespace kv_test
