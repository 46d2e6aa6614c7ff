/*
 * Moves bytes between descriptors in loops that go on after a partial transfer or an interrupted
 * call, so success means the full length was moved. `copy_range` lets the kernel do the work where
 * it can and otherwise falls back to `pread_exact` and `write_all`. Reads take an explicit offset
 * and leave the input's file position alone, while writes go on from the output's own position.
 */
#include "game_updater/file_io.hpp"

#include <sys/sendfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "game_updater/update_error.hpp"

namespace kv_launcher_lib::game_updater::file_io {

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
  // Without this check a self-move would close the descriptor and end up holding -1.
  if (this != &o) {
    reset();
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

void UniqueFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int UniqueFd::close_checked() {
  if (fd_ < 0) return 0;
  // The number is given up before the result is known: Linux frees it even when close() fails, and
  // a second close could hit a file opened since.
  const int rc = ::close(std::exchange(fd_, -1));
  return rc == 0 ? 0 : errno;
}

std::expected<void, std::string> pread_exact(int fd, std::uint64_t offset, void* out, std::size_t len) {
  auto* p = static_cast<char*>(out);
  while (len > 0) {
    const ssize_t n = ::pread(fd, p, len, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_error_text(errno));
    }
    if (n == 0) return std::unexpected(std::string(SHORT_READ));
    p += n;
    len -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return {};
}

std::expected<void, int> write_all(int fd, const void* data, std::size_t len) {
  const auto* p = static_cast<const char*>(data);
  while (len > 0) {
    const ssize_t n = ::write(fd, p, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    // No errno comes with a zero-byte write, and trying again could loop forever, so it ends as
    // EIO.
    if (n == 0) return std::unexpected(EIO);
    p += n;
    len -= static_cast<std::size_t>(n);
  }
  return {};
}

std::expected<void, std::string> copy_range(int in_fd, std::uint64_t in_offset, int out_fd, std::uint64_t len) {
  constexpr std::uint64_t STEP = 1u << 30;
  loff_t off = static_cast<loff_t>(in_offset);
  // copy_file_range, then sendfile, then plain reads: each is refused by some
  // kernels or file-system pairs, and the refusal comes before any byte moves.
  bool try_cfr = true, try_sendfile = true;
  while (len > 0) {
    // If each call moves its whole chunk, 2.5 GiB goes as 1, 1 and 0.5 GiB.
    const auto chunk = static_cast<std::size_t>(std::min(len, STEP));
    ssize_t n = -1;
    if (try_cfr) {
      n = ::copy_file_range(in_fd, &off, out_fd, nullptr, chunk, 0);
      if (n < 0 && errno != EINTR) {
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EBADF) {
          return std::unexpected(io_error_text(errno));
        }
        try_cfr = false;
        // `off` and `len` are unchanged, so the next method starts at the same byte.
        continue;
      }
    } else if (try_sendfile) {
      off_t soff = static_cast<off_t>(off);
      n = ::sendfile(out_fd, in_fd, &soff, chunk);
      if (n < 0 && errno != EINTR) {
        if (errno != EINVAL && errno != ENOSYS) return std::unexpected(io_error_text(errno));
        try_sendfile = false;
        continue;
      }
      if (n > 0) off = static_cast<loff_t>(soff);
    } else {
      std::vector<char> buf(static_cast<std::size_t>(std::min<std::uint64_t>(len, 1u << 20)));
      while (len > 0) {
        const auto c = static_cast<std::size_t>(std::min<std::uint64_t>(len, buf.size()));
        if (auto r = pread_exact(in_fd, static_cast<std::uint64_t>(off), buf.data(), c); !r) return r;
        if (auto w = write_all(out_fd, buf.data(), c); !w) return std::unexpected(io_error_text(w.error()));
        off += static_cast<loff_t>(c);
        len -= c;
      }
      return {};
    }
    // Must come before the subtraction: -1 cast to unsigned would make `len` grow.
    if (n < 0) continue;  // EINTR
    if (n == 0) return std::unexpected(std::string(SHORT_READ));
    len -= static_cast<std::uint64_t>(n);
  }
  return {};
}

}  // namespace kv_launcher_lib::game_updater::file_io
