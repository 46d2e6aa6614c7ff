/*
 * Does file work through Linux system calls and turns errno into std::error_code results. Openers
 * hand out a UniqueFd, which the read, write, copy and sync helpers borrow without closing. Larger
 * operations chain these: copying a file opens both ends, moves the bytes and then sets the mode,
 * while atomic replacement writes a temporary file, syncs, closes and renames it, in that order.
 * Functions that take a `dir` descriptor resolve names from that open folder, so they stay bound
 * to it even when its path is renamed.
 */
#include "platform/file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <random>
#include <vector>

#include "base/runtime.hpp"
#include "base/text/ascii.hpp"
#include "base/try.hpp"

namespace kv_launcher_lib::platform {
namespace {

class FileCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "file"; }
  std::string message(int) const override { return "failed to fill whole buffer"; }
};

// Reads errno at once, so it must come before any other call that could change it.
std::unexpected<std::error_code> os_error() {
  return std::unexpected(last_os_error());
}
std::unexpected<std::error_code> os_error(int err) {
  return std::unexpected(std::error_code(err, std::generic_category()));
}

// A FIFO, socket or device matches no branch and keeps the default kind, Other. The mask drops the
// file type bits: a mode of 0100755 gives permissions 0755.
FileInfo info_from(const struct stat& st) {
  FileInfo info;
  if (S_ISREG(st.st_mode)) {
    info.kind = FileKind::Regular;
  } else if (S_ISDIR(st.st_mode)) {
    info.kind = FileKind::Directory;
  } else if (S_ISLNK(st.st_mode)) {
    info.kind = FileKind::Symlink;
  }
  info.size = static_cast<std::uint64_t>(st.st_size);
  info.permissions = st.st_mode & 07777;
  info.owner = st.st_uid;
  return info;
}

// O_EXCL makes the open fail with EEXIST for anything at the name, even a dangling link. With
// O_TRUNC instead, O_NOFOLLOW is what refuses a link.
int create_flags(Create how) {
  return O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (how == Create::New ? O_EXCL : O_TRUNC);
}

// Large enough that a buffered copy is not bound by system calls.
constexpr std::size_t COPY_BUFFER = 1 << 20;

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
  // Without this check a self-move would close the very descriptor it is meant to keep.
  if (this != &o) {
    reset();
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

// Setting -1 makes a second call, or the destructor after it, do nothing. The result of close is
// dropped here, so code that has written data calls close_checked first.
void UniqueFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::error_code UniqueFd::close_checked() {
  if (fd_ < 0) return {};
  // The member becomes -1 before close runs, because Linux releases the descriptor even when close
  // reports an error. A second close could hit a number that has since been given to another file.
  if (::close(std::exchange(fd_, -1)) != 0) return last_os_error();
  return {};
}

std::error_code short_read_error() {
  // Error categories compare by address, so a single static instance lets codes from separate
  // calls compare equal. The value is 1 because an error_code of 0 tests as no error.
  static const FileCategory category;
  return {1, category};
}

std::error_code last_os_error() {
  return {errno, std::generic_category()};
}

FileExpected<FileInfo> file_info(const UniqueFd& fd) {
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return os_error();
  return info_from(st);
}

FileExpected<FileInfo> path_info(const std::filesystem::path& path, bool follow_links) {
  struct stat st {};
  // Only lstat can yield the kind Symlink. With follow_links true, a dangling link is an error
  // instead.
  const int rc = follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) return os_error();
  return info_from(st);
}

FileExpected<FileInfo> path_info_at(const UniqueFd& dir, const std::string& relative) {
  struct stat st {};
  if (::fstatat(dir.get(), relative.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return os_error();
  return info_from(st);
}

namespace {

// Opened without blocking, so a FIFO or device is refused here instead of waited on.
FileExpected<UniqueFd> regular_for_reading(UniqueFd fd) {
  // Takes the result of open directly: errno still belongs to that open, since moving a UniqueFd
  // makes no system call.
  if (!fd) return os_error();
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return os_error();
  // Folders and other non-regular files get different codes, and the key reader in
  // data_protection.cpp tests for both of them.
  if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
  if (!S_ISREG(st.st_mode)) return os_error(EINVAL);
  // O_NONBLOCK was wanted only for the open, so it is cleared before the caller gets the
  // descriptor. A failure here is ignored and the file is still returned.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

}  // namespace

FileExpected<UniqueFd> open_read(const std::filesystem::path& path, Links links) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY |
                                       (links == Links::Refuse ? O_NOFOLLOW : 0)));
  return regular_for_reading(std::move(fd));
}

FileExpected<UniqueFd> create_file(const std::filesystem::path& path, Create how,
                                   unsigned permissions) {
  // The process umask narrows `permissions`, and they apply only to a file this call creates; one
  // already there keeps its mode.
  UniqueFd fd(::open(path.c_str(), create_flags(how), permissions));
  if (!fd) return os_error();
  return fd;
}

FileExpected<UniqueFd> create_file_at(const UniqueFd& dir, const std::string& name, Create how,
                                      unsigned permissions) {
  UniqueFd fd(::openat(dir.get(), name.c_str(), create_flags(how), permissions));
  if (!fd) return os_error();
  return fd;
}

FileExpected<UniqueFd> open_dir(const std::filesystem::path& path, Links links) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC |
                                       (links == Links::Refuse ? O_NOFOLLOW : 0)));
  if (!fd) return os_error();
  return fd;
}

FileExpected<UniqueFd> open_or_make_dir_at(const UniqueFd& dir, const std::string& name,
                                           unsigned permissions) {
  // EEXIST is let through because the open below decides: O_DIRECTORY refuses a plain file and
  // O_NOFOLLOW a link. An existing folder keeps its own permissions.
  if (::mkdirat(dir.get(), name.c_str(), permissions) != 0 && errno != EEXIST) return os_error();
  UniqueFd fd(::openat(dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return os_error();
  return fd;
}

FileExpected<std::size_t> read_some(const UniqueFd& fd, std::span<std::byte> out) {
  // Retries only when a signal interrupted the call; a short count is returned as it is, so
  // callers loop until they get 0.
  for (;;) {
    const ssize_t n = ::read(fd.get(), out.data(), out.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return os_error();
  }
}

FileExpected<std::size_t> read_some_at(const UniqueFd& fd, std::uint64_t offset,
                                       std::span<std::byte> out) {
  for (;;) {
    // pread takes its own offset and leaves the file position alone, so it does not disturb
    // read_some on the same descriptor.
    const ssize_t n = ::pread(fd.get(), out.data(), out.size(), static_cast<off_t>(offset));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return os_error();
  }
}

FileResult read_exact_at(const UniqueFd& fd, std::uint64_t offset, std::span<std::byte> out) {
  // Each pass shrinks `out` and moves `offset` by what arrived: for 10 bytes at offset 100, a
  // first read of 6 leaves 4 to read at 106. An empty `out` succeeds without touching the file.
  while (!out.empty()) {
    const std::size_t n = TRY(read_some_at(fd, offset, out));
    if (n == 0) return std::unexpected(short_read_error());
    out = out.subspan(n);
    offset += n;
  }
  return {};
}

FileResult write_all(const UniqueFd& fd, std::span<const std::byte> data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd.get(), data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error();
    }
    // A write that takes nothing would repeat forever, so it is turned into an I/O error.
    if (n == 0) return os_error(EIO);
    data = data.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

FileResult write_all(const UniqueFd& fd, std::string_view data) {
  return write_all(fd, std::as_bytes(std::span(data)));
}

// Tries the fastest way first and steps down for good once one is refused. `off` and `length`
// carry over between the ways, so the next one resumes at the same byte. The position of `in` is
// neither used nor moved, while that of `out` advances.
FileResult copy_range(const UniqueFd& in, std::uint64_t in_offset, const UniqueFd& out,
                      std::uint64_t length) {
  constexpr std::uint64_t STEP = 1u << 30;
  loff_t off = static_cast<loff_t>(in_offset);
  // Each of copy_file_range and sendfile is refused by some kernels or
  // file-system pairs, and the refusal comes before any byte moves.
  bool try_cfr = true, try_sendfile = true;
  while (length > 0) {
    // At most 1 GiB per call: a length of 2.5 GiB is asked for as 1, 1 and 0.5 GiB, and fewer
    // bytes moved just means more passes.
    const auto chunk = static_cast<std::size_t>(std::min(length, STEP));
    ssize_t n = -1;
    if (try_cfr) {
      n = ::copy_file_range(in.get(), &off, out.get(), nullptr, chunk, 0);
      if (n < 0 && errno != EINTR) {
        // These codes mean that this way does not suit the two files, so sendfile gets a turn.
        // EBADF is among them because copy_file_range gives it for an output opened for appending.
        // Other errors, such as a full disk, end the copy.
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP &&
            errno != EBADF) {
          return os_error();
        }
        try_cfr = false;
        continue;
      }
    } else if (try_sendfile) {
      off_t soff = static_cast<off_t>(off);
      n = ::sendfile(out.get(), in.get(), &soff, chunk);
      if (n < 0 && errno != EINTR) {
        if (errno != EINVAL && errno != ENOSYS) return os_error();
        try_sendfile = false;
        continue;
      }
      // copy_file_range advances `off` itself, whereas sendfile works on the copy `soff`, which is
      // taken over only after bytes have moved.
      if (n > 0) off = static_cast<loff_t>(soff);
    } else {
      std::vector<std::byte> buf(
          static_cast<std::size_t>(std::min<std::uint64_t>(length, COPY_BUFFER)));
      // This inner loop finishes the whole remainder, so the buffer is allocated once and the
      // outer loop is not entered again.
      while (length > 0) {
        const auto c = static_cast<std::size_t>(std::min<std::uint64_t>(length, buf.size()));
        const std::span<std::byte> part(buf.data(), c);
        if (auto r = read_exact_at(in, static_cast<std::uint64_t>(off), part); !r) return r;
        if (auto w = write_all(out, part); !w) return w;
        off += static_cast<loff_t>(c);
        length -= c;
      }
      return {};
    }
    if (n < 0) continue;  // EINTR
    // The input ended before `length` bytes were copied. Without this check the loop would never
    // finish.
    if (n == 0) return std::unexpected(short_read_error());
    length -= static_cast<std::uint64_t>(n);
  }
  return {};
}

FileResult copy_file_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  const UniqueFd in = TRY(open_read(from));
  const auto info = TRY(file_info(in));
  UniqueFd out = TRY(create_file(to, Create::Replace, info.permissions));
  // The size was read once after opening: a source that shrinks meanwhile gives a short read
  // error, and bytes added later are not copied.
  TRY(copy_range(in, 0, out, info.size));
  // An existing target keeps its old mode through O_TRUNC.
  TRY(set_permissions(out, info.permissions));
  // Closed by hand so that a delayed write error reaches the caller; the destructor would drop it.
  if (auto err = out.close_checked()) return std::unexpected(err);
  return {};
}

FileResult set_permissions(const UniqueFd& fd, unsigned permissions) {
  if (::fchmod(fd.get(), permissions) != 0) return os_error();
  return {};
}

FileResult sync(const UniqueFd& fd) {
  if (::fsync(fd.get()) != 0) return os_error();
  return {};
}

FileResult sync_data(const UniqueFd& fd) {
  if (::fdatasync(fd.get()) != 0) return os_error();
  return {};
}

FileResult sync_file_system(const std::filesystem::path& path) {
  // syncfs only needs some descriptor on the file system, so opening for reading is enough, and
  // `path` may be a folder.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return os_error();
  if (::syncfs(fd.get()) != 0) return os_error();
  return {};
}

void advise_sequential(const UniqueFd& fd) {
  ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
}

FileResult rename_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return os_error();
  return {};
}

FileResult rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  // The kernel checks and renames in one step, so no other process can create `to` in between.
  // EEXIST goes straight back to the caller; load_or_create_key relies on it to notice that
  // another launcher's key came first.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return os_error();
  // File systems without the flag: a hard link cannot replace either. Folders
  // cannot be linked, so they stay refused there.
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return os_error();
  if (S_ISDIR(st.st_mode)) return os_error(EINVAL);
  if (::link(from.c_str(), to.c_str()) != 0) return os_error();
  // Until this unlink both names refer to the same file, so the content is never without a name.
  if (::unlink(from.c_str()) != 0) return os_error();
  return {};
}

FileResult replace_file_atomic(const std::filesystem::path& path, std::string_view data,
                               unsigned permissions) {
  std::random_device random;
  std::filesystem::path temp = path;
  // The temporary name sits in the same folder because rename cannot cross file systems: "a.json"
  // becomes something like "a.json.tmp-123".
  temp += ".tmp-" + std::to_string(random());
  UniqueFd file = TRY(create_file(temp, Create::New, permissions));
  auto fail = [&](std::error_code ec) -> FileResult {
    ::unlink(temp.c_str());
    return std::unexpected(ec);
  };
  if (auto w = write_all(file, data); !w) return fail(w.error());
  // Sync and close come before the rename, so `path` never gets to name content whose write had
  // failed. The folder entry is not flushed here; sync_dir does that.
  if (auto s = sync(file); !s) return fail(s.error());
  if (auto err = file.close_checked()) return fail(err);
  if (auto r = rename_replace(temp, path); !r) return fail(r.error());
  return {};
}

FileExpected<std::pair<UniqueFd, std::filesystem::path>> create_unique_beside(
    const std::filesystem::path& path) {
  std::random_device random;
  // Only a name already taken leads to another try; other errors return at once. For
  // "user-secret.key" a candidate looks like ".user-secret.key.update-42". The caller must rename
  // or remove the file, as closing the descriptor leaves it in place.
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Appended piece by piece: GCC 12 at -O3 reports a false -Wrestrict for
    // `"." + std::string` (an insert at the front of a string it sees overlap with).
    std::string name(1, '.');
    name += path.filename().native();
    name += ".update-";
    name += std::to_string(random());
    std::filesystem::path candidate = path.parent_path() / name;
    // Readable too: the caller may map what it wrote.
    UniqueFd fd(
        ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd) return std::pair{std::move(fd), candidate};
    if (errno != EEXIST) return os_error();
  }
  return std::unexpected(std::make_error_code(std::errc::file_exists));
}

FileResult sync_dir(const std::filesystem::path& dir) {
  // A folder reached through a link is accepted here, unlike the default of open_dir.
  const UniqueFd fd = TRY(open_dir(dir, Links::Follow));
  return sync(fd);
}

void remove_file(const std::filesystem::path& path) {
  ::unlink(path.c_str());
}

FileExpected<UniqueFd> open_read_at(const UniqueFd& dir, const std::string& name) {
  UniqueFd fd(
      ::openat(dir.get(), name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW));
  return regular_for_reading(std::move(fd));
}

FileResult remove_file_at(const UniqueFd& dir, const std::string& name) {
  // Without AT_REMOVEDIR, unlinkat refuses a folder, and that error is passed on.
  if (::unlinkat(dir.get(), name.c_str(), 0) != 0 && errno != ENOENT) return os_error();
  return {};
}

FileResult remove_tree_at(const UniqueFd& dir, const std::string& name) {
  // Files and links go in this first call. A folder answers EISDIR on Linux, or EPERM by POSIX,
  // and only then is it opened and emptied.
  if (::unlinkat(dir.get(), name.c_str(), 0) == 0 || errno == ENOENT) return {};
  if (errno != EISDIR && errno != EPERM) return os_error();
  // If the name has meanwhile become a link or a file, this open fails instead of leading
  // elsewhere.
  UniqueFd sub(::openat(dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!sub) return os_error();
  // The listing gets its own descriptor: closedir closes it, `sub` stays ours.
  DIR* listing = ::fdopendir(::dup(sub.get()));
  if (!listing) return os_error();
  std::vector<std::string> names;
  // readdir returns null both at the end and on failure; only errno tells them apart, so it is
  // cleared first and saved before closedir can change it.
  errno = 0;
  while (const dirent* e = ::readdir(listing)) {
    const std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  const int listed = errno;
  ::closedir(listing);
  if (listed != 0) return os_error(listed);
  // All names were collected beforehand, so nothing is removed while the folder is being listed.
  // Each level keeps `sub` open during the recursion, which costs one descriptor per level of
  // depth. The first failure stops the removal and leaves the rest in place.
  for (const auto& n : names) TRY(remove_tree_at(sub, n));
  if (::unlinkat(dir.get(), name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) return os_error();
  return {};
}

std::filesystem::path path_through(const UniqueFd& dir) {
  // For descriptor 7 this is "/proc/self/fd/7", which means this folder only within this process.
  return std::filesystem::path("/proc/self/fd") / std::to_string(dir.get());
}

FileExpected<MappedFile> MappedFile::map(const UniqueFd& fd, std::size_t size) {
  // mmap rejects a length of zero, so an empty file gets a null view that the destructor skips.
  if (size == 0) return MappedFile(nullptr, 0);
  // The mapping outlives `fd`, which may be closed afterwards. `size` is not checked against the
  // file: touching a page wholly past its end raises SIGBUS.
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
  if (data == MAP_FAILED) return os_error();
  return MappedFile(static_cast<const std::uint8_t*>(data), size);
}

MappedFile::~MappedFile() {
  if (data_ != nullptr) ::munmap(const_cast<std::uint8_t*>(data_), size_);
}

FileExpected<base::crypto::Sha256Digest> file_sha256(const std::filesystem::path& path) {
  // The job holds its own copy of `path` rather than the caller's reference.
  return base::run_blocking([path]() -> FileExpected<base::crypto::Sha256Digest> {
    const UniqueFd fd = TRY(open_read(path));
    base::crypto::Sha256 sha;
    std::array<std::byte, 64 * 1024> buffer{};
    for (;;) {
      const std::size_t n = TRY(read_some(fd, buffer));
      if (n == 0) break;
      if (!sha.update(std::span(reinterpret_cast<const std::uint8_t*>(buffer.data()), n))) break;
    }
    auto digest = sha.finish();
    if (!digest) return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
    return *digest;
  });
}

FileExpected<std::optional<FileLock>> FileLock::try_acquire(
    const std::filesystem::path& lock_file) {
  // The content is neither read nor truncated, and the file stays after the lock is released.
  UniqueFd fd(::open(lock_file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return os_error();
  return try_acquire(std::move(fd));
}

FileExpected<std::optional<FileLock>> FileLock::try_acquire(UniqueFd fd) {
  for (;;) {
    // The lock belongs to the open file, so moving `fd` into the FileLock keeps it and closing
    // that descriptor releases it. On the other returns `fd` is closed here.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0)
      return std::optional<FileLock>(FileLock(std::move(fd)));
    if (errno == EWOULDBLOCK) return std::optional<FileLock>();
    if (errno != EINTR) return os_error();
  }
}

bool entry_exists(const std::filesystem::path& p) {
  if (p.empty()) return false;
  std::error_code ec;
  // A dangling link counts as missing, since status follows it; errors land in `ec` and are not
  // thrown.
  return std::filesystem::exists(std::filesystem::status(p, ec));
}

std::optional<std::filesystem::path> find_entry_any_case(const std::filesystem::path& dir,
                                                         std::string_view name) {
  if (dir.empty()) return std::nullopt;
  std::filesystem::path exact = dir / std::filesystem::path(std::string(name));
  // An exact match wins without listing the folder. Otherwise "Data.pak" finds "DATA.PAK", and of
  // several such names the first one listed is taken, in no fixed order. The scan compares single
  // file names, so a `name` with a slash can only match exactly.
  if (entry_exists(exact)) return exact;
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) return std::nullopt;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return std::nullopt;
    const std::filesystem::path& candidate = it->path();
    if (base::text::equals_ignoring_ascii_case(candidate.filename().native(), name) &&
        entry_exists(candidate))
      return candidate;
  }
  return std::nullopt;
}

std::filesystem::path join_any_case(const std::filesystem::path& dir, std::string_view name) {
  if (auto found = find_entry_any_case(dir, name)) return *found;
  // The result may not exist, which suits a file that is about to be created.
  return dir / std::filesystem::path(std::string(name));
}

}  // namespace kv_launcher_lib::platform
