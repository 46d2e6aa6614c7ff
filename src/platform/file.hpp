#pragma once
// File access through descriptors: one owner per descriptor, loops that finish
// partial reads and writes, in-kernel copies, renames that never replace by
// accident, atomic replacement and advisory lock files. Errors are the
// system's codes; `short_read_error` marks a file that ended too early.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/crypto/sha256.hpp"

namespace kv_launcher_lib::platform {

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
  // close() is where some file systems report delayed write errors.
  std::error_code close_checked();

 private:
  int fd_ = -1;
};

using FileResult = std::expected<void, std::error_code>;
template <typename T>
using FileExpected = std::expected<T, std::error_code>;

// "failed to fill whole buffer": the file ended before a read was filled.
std::error_code short_read_error();
// The calling thread's errno as an error code.
std::error_code last_os_error();

enum class FileKind { Regular, Directory, Symlink, Other };

struct FileInfo {
  FileKind kind = FileKind::Other;
  std::uint64_t size = 0;
  unsigned permissions = 0;  // the mode's 07777 bits
  unsigned owner = 0;
};

FileExpected<FileInfo> file_info(const UniqueFd& fd);
// `follow_links` false describes a link itself.
FileExpected<FileInfo> path_info(const std::filesystem::path& path, bool follow_links);
// `relative` below the folder open on `dir`; a link is described, not followed.
FileExpected<FileInfo> path_info_at(const UniqueFd& dir, const std::string& relative);

enum class Links { Refuse, Follow };

// Opens a regular file for reading. Opening never blocks (a FIFO or device is
// refused, not waited on); by default the last component may be a link.
FileExpected<UniqueFd> open_read(const std::filesystem::path& path, Links links = Links::Follow);

enum class Create {
  New,      // fails with "file exists" when anything is there
  Replace,  // truncates a regular file that is there
};
// Opens for writing; a link at the last component is never followed.
FileExpected<UniqueFd> create_file(const std::filesystem::path& path, Create how,
                                   unsigned permissions = 0644);
FileExpected<UniqueFd> create_file_at(const UniqueFd& dir, const std::string& name, Create how,
                                      unsigned permissions = 0644);

// Opens a folder; by default a link at the last component is refused.
FileExpected<UniqueFd> open_dir(const std::filesystem::path& path, Links links = Links::Refuse);
// Opens the folder `name` inside `dir`, creating it when missing; a link there is refused.
FileExpected<UniqueFd> open_or_make_dir_at(const UniqueFd& dir, const std::string& name,
                                           unsigned permissions = 0755);

// Reads what is there, at most `out.size()` bytes; 0 at the end.
FileExpected<std::size_t> read_some(const UniqueFd& fd, std::span<std::byte> out);
FileExpected<std::size_t> read_some_at(const UniqueFd& fd, std::uint64_t offset,
                                       std::span<std::byte> out);
// Fills `out` from `offset`, or fails with short_read_error when the file ends first.
FileResult read_exact_at(const UniqueFd& fd, std::uint64_t offset, std::span<std::byte> out);
// Writes all of `data` at the file position.
FileResult write_all(const UniqueFd& fd, std::span<const std::byte> data);
FileResult write_all(const UniqueFd& fd, std::string_view data);

// Copies `length` bytes from `in` at `in_offset` to the file position of `out`,
// inside the kernel (copy_file_range, then sendfile) where the file systems
// allow it, else through a buffer.
FileResult copy_range(const UniqueFd& in, std::uint64_t in_offset, const UniqueFd& out,
                      std::uint64_t length);
// Copies a file's bytes and permission bits over whatever regular file is at
// `to`; a link at `to` is not followed.
FileResult copy_file_replace(const std::filesystem::path& from, const std::filesystem::path& to);

FileResult set_permissions(const UniqueFd& fd, unsigned permissions);
FileResult sync(const UniqueFd& fd);
// The file's bytes and what reading them needs (its size), not its other metadata.
FileResult sync_data(const UniqueFd& fd);
// Everything written to the file system that holds `path`, in one call: for
// many files far cheaper than a flush of each.
FileResult sync_file_system(const std::filesystem::path& path);
// The file will be read once from start to end.
void advise_sequential(const UniqueFd& fd);

// Replaces whatever is at `to` (within one file system).
FileResult rename_replace(const std::filesystem::path& from, const std::filesystem::path& to);
// Fails with "file exists" instead of replacing what is at `to`.
FileResult rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);
// Writes `data` to a new file beside `path`, flushes it to disk and renames it
// over `path`: readers see the old bytes or the new, never a part.
FileResult replace_file_atomic(const std::filesystem::path& path, std::string_view data,
                               unsigned permissions = 0600);

// Creates a new owner-only (0600) file beside `path`, named after it with a
// random suffix; returns it open for reading and writing with its path.
FileExpected<std::pair<UniqueFd, std::filesystem::path>> create_unique_beside(
    const std::filesystem::path& path);
// Flushes a folder's entries to disk (after a rename into it).
FileResult sync_dir(const std::filesystem::path& dir);
// Removes a file; a missing one is not an error.
void remove_file(const std::filesystem::path& path);

// --- Names inside a folder open on a descriptor: no link on the way is followed ---

// Opens the regular file `name` in `dir` for reading; a link there is refused.
FileExpected<UniqueFd> open_read_at(const UniqueFd& dir, const std::string& name);
// Removes the entry `name` of `dir` that is no folder (a link goes itself,
// never what it names); a missing one is not an error.
FileResult remove_file_at(const UniqueFd& dir, const std::string& name);
// Removes `name` in `dir` with everything below it; links inside are removed,
// never followed. A missing one is not an error.
FileResult remove_tree_at(const UniqueFd& dir, const std::string& name);
// A path that names the folder open on `dir` itself, whatever links or
// renames now lie on the way to it; usable while `dir` stays open.
std::filesystem::path path_through(const UniqueFd& dir);

// A read-only view of a file's first `size` bytes, valid for the object's life.
class MappedFile {
 public:
  static FileExpected<MappedFile> map(const UniqueFd& fd, std::size_t size);
  MappedFile(MappedFile&& o) noexcept
      : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)) {}
  MappedFile& operator=(MappedFile&&) = delete;
  MappedFile(const MappedFile&) = delete;
  ~MappedFile();
  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

 private:
  MappedFile(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  const std::uint8_t* data_;
  std::size_t size_;
};

// The SHA-256 of a regular file, streamed through a small buffer on the
// blocking pool; the file is never held in memory as a whole, and a FIFO or
// device in its place is refused, never waited on.
FileExpected<base::crypto::Sha256Digest> file_sha256(const std::filesystem::path& path);

// An exclusive advisory lock (flock) held for the object's life; it ends with
// the process too, so a crashed holder never leaves it stale.
class FileLock {
 public:
  // The lock file itself (created 0600 when missing; a link is refused).
  // nullopt: another holder has it.
  static FileExpected<std::optional<FileLock>> try_acquire(const std::filesystem::path& lock_file);
  // A lock on an open file or folder (another open of the same object conflicts).
  static FileExpected<std::optional<FileLock>> try_acquire(UniqueFd fd);

 private:
  explicit FileLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

// --- Entries of folders that came from a case-insensitive file system ---------

// True when the metadata of `p` (following links) can be read.
bool entry_exists(const std::filesystem::path& p);
// `dir / name` when it exists; else the entry of `dir` whose name equals `name`
// in any ASCII letter case, since the games come from a case-insensitive file
// system; else none.
std::optional<std::filesystem::path> find_entry_any_case(const std::filesystem::path& dir,
                                                         std::string_view name);
// `dir / name` resolved in any letter case where possible, else the plain join.
std::filesystem::path join_any_case(const std::filesystem::path& dir, std::string_view name);

}  // namespace kv_launcher_lib::platform
