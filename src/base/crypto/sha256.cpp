#include "base/crypto/sha256.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <openssl/evp.h>

#include "base/runtime.hpp"
#include "base/text/hex.hpp"

namespace kv_launcher_lib::base::crypto {
namespace {

constexpr std::size_t CHUNK = 4096;

struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

std::error_code last_error() {
  return {errno, std::generic_category()};
}

}  // namespace

struct Sha256::Context {
  struct Free {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> md{EVP_MD_CTX_new()};
  bool ok = md && EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr) == 1;
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

bool Sha256::update(std::span<const std::uint8_t> bytes) {
  if (context_->ok && EVP_DigestUpdate(context_->md.get(), bytes.data(), bytes.size()) != 1)
    context_->ok = false;
  return context_->ok;
}

bool Sha256::update(std::string_view bytes) {
  return update(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<Sha256Digest> Sha256::finish() {
  Sha256Digest digest{};
  unsigned int len = 0;
  if (!context_->ok || EVP_DigestFinal_ex(context_->md.get(), digest.data(), &len) != 1 ||
      len != digest.size()) {
    context_->ok = false;
    return std::nullopt;
  }
  context_->ok = false;  // a finished context takes no more input
  return digest;
}

std::expected<Sha256Digest, std::error_code> sha256_file_blocking(
    const std::filesystem::path& path) {
  // Non-blocking, so that a FIFO (or a device) in place of a file cannot hang
  // the open; only regular files are read.
  FdCloser file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
  if (file.fd < 0) return std::unexpected(last_error());
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return std::unexpected(last_error());
  if (!S_ISREG(st.st_mode)) {
    return std::unexpected(std::make_error_code(S_ISDIR(st.st_mode) ? std::errc::is_a_directory
                                                                    : std::errc::invalid_argument));
  }

  Sha256 sha;
  std::array<std::uint8_t, CHUNK> buffer{};
  for (;;) {
    ssize_t n = ::read(file.fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (n == 0) break;
    if (!sha.update(std::span(buffer.data(), static_cast<std::size_t>(n)))) break;
  }
  auto digest = sha.finish();
  if (!digest) return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
  return *digest;
}

std::expected<Sha256Digest, std::error_code> sha256_file(const std::filesystem::path& path) {
  return base::run_blocking([path] { return sha256_file_blocking(path); });
}

std::optional<Sha256Digest> digest_from_hex(std::string_view text) {
  auto bytes = text::from_hex(text);
  if (!bytes || bytes->size() != Sha256Digest{}.size()) return std::nullopt;
  Sha256Digest out{};
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return out;
}

}  // namespace kv_launcher_lib::base::crypto
