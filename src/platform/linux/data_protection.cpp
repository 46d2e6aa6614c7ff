#include "platform/data_protection.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <span>
#include <system_error>

#include <sodium.h>

#include "base/try.hpp"
#include "platform/file.hpp"
#include "platform/known_folders.hpp"

// Secrets are sealed with libsodium's secretbox under a per-user 32-byte key kept
// outside the database, in an owner-only file in the user's local data folder.
namespace kv_launcher_lib::platform {
namespace {

constexpr std::array<std::uint8_t, 4> MAGIC = {'k', 'v', 'p', '1'};
using Key = std::array<std::uint8_t, crypto_secretbox_KEYBYTES>;

std::string errno_text() {
  return std::error_code(errno, std::generic_category()).message();
}

std::expected<std::filesystem::path, std::string> key_path() {
  auto base = local_app_data_dir();
  if (!base) return std::unexpected("no local data folder");
  auto dir = *base / "com.kelvara.launcher";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::unexpected("could not create " + dir.string() + ": " + ec.message());
  return dir / "user-secret.key";
}

constexpr const char* NOT_OWNER_ONLY = "key file is not an owner-only file of this user";

std::expected<Key, std::string> read_key(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(errno_text());
  if (!S_ISREG(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
    return std::unexpected(NOT_OWNER_ONLY);
  }
  Key key{};
  ssize_t n = ::read(fd, key.data(), key.size());
  if (n != static_cast<ssize_t>(key.size())) return std::unexpected("key file is damaged");
  return key;
}

// Opened without waiting: a pipe or a device put in the key's place would
// otherwise hold the open, and with it every later protect and unprotect that
// waits for the key's lock. Only a regular file gets as far as being read.
std::expected<Key, std::string> read_key_file(const std::filesystem::path& path) {
  const auto fd = open_read(path, Links::Refuse);
  if (!fd) {
    const std::error_code e = fd.error();
    if (e == std::errc::invalid_argument || e == std::errc::is_a_directory)
      return std::unexpected(NOT_OWNER_ONLY);
    return std::unexpected("no key: " + e.message());
  }
  return read_key(fd->get());
}

// Loads the key, creating it on first use. A new key is written and synced under a name
// of its own and only then moved to its place, never over a key that is there: a reader
// never meets a key file still being written, and of launchers creating it at once, the
// first key in place wins and the others read it.
std::expected<Key, std::string> load_or_create_key(bool create) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  if (sodium_init() < 0) return std::unexpected("libsodium could not start");
  const auto path = TRY(key_path());
  if (::access(path.c_str(), F_OK) == 0 || errno != ENOENT || !create) return read_key_file(path);
  auto created = create_unique_beside(path);
  if (!created) return std::unexpected("could not create key file: " + created.error().message());
  auto& [file, temp] = *created;
  Key key{};
  randombytes_buf(key.data(), key.size());
  const auto placed = [&]() -> FileResult {
    TRY(write_all(file, std::as_bytes(std::span(key))));
    TRY(sync(file));
    return rename_no_replace(temp, path);
  }();
  if (!placed) {
    remove_file(temp);
    if (placed.error() == std::errc::file_exists) return read_key_file(path);
    return std::unexpected("could not write key file: " + placed.error().message());
  }
  return key;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> protect_for_user(
    const std::vector<std::uint8_t>& plain) {
  const Key key = TRY(load_or_create_key(true));
  std::vector<std::uint8_t> out(MAGIC.size() + crypto_secretbox_NONCEBYTES +
                                crypto_secretbox_MACBYTES + plain.size());
  std::memcpy(out.data(), MAGIC.data(), MAGIC.size());
  std::uint8_t* nonce = out.data() + MAGIC.size();
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, plain.data(), plain.size(), nonce,
                        key.data());
  return out;
}

std::expected<std::vector<std::uint8_t>, std::string> unprotect_for_user(
    const std::vector<std::uint8_t>& blob) {
  constexpr std::size_t overhead =
      MAGIC.size() + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
  if (blob.size() < overhead || std::memcmp(blob.data(), MAGIC.data(), MAGIC.size()) != 0) {
    return std::unexpected("not a protected blob");
  }
  const Key key = TRY(load_or_create_key(false));
  const std::uint8_t* nonce = blob.data() + MAGIC.size();
  const std::uint8_t* cipher = nonce + crypto_secretbox_NONCEBYTES;
  std::size_t cipher_len = blob.size() - MAGIC.size() - crypto_secretbox_NONCEBYTES;
  std::vector<std::uint8_t> plain(cipher_len - crypto_secretbox_MACBYTES);
  if (crypto_secretbox_open_easy(plain.data(), cipher, cipher_len, nonce, key.data()) != 0) {
    return std::unexpected("the blob was not protected by this user");
  }
  return plain;
}

}  // namespace kv_launcher_lib::platform
