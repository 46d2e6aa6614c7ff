#pragma once
// File-descriptor helpers shared by the unpacking and the install step.
#include <cstdint>
#include <expected>
#include <string>
#include <utility>

namespace kv_launcher_lib::game_updater::file_io {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset();
  // close() can report delayed write errors: 0, or the errno value.
  int close_checked();

 private:
  int fd_ = -1;
};

// Reads exactly `len` bytes at `offset`. Error: the I/O error's text, or
// "failed to fill whole buffer" when the file ends first.
std::expected<void, std::string> pread_exact(int fd, std::uint64_t offset, void* out, std::size_t len);

// Writes all of `data` at the file position. Error: the errno value.
std::expected<void, int> write_all(int fd, const void* data, std::size_t len);

// Copies `len` bytes from `in_fd` at `in_offset` to the file position of
// `out_fd`, in the kernel where the file systems allow it.
std::expected<void, std::string> copy_range(int in_fd, std::uint64_t in_offset, int out_fd, std::uint64_t len);

inline constexpr const char* SHORT_READ = "failed to fill whole buffer";

}  // namespace kv_launcher_lib::game_updater::file_io
