#pragma once
// Stand-ins for Wine's pieces: a wineserver's socket folder for a prefix, and
// the header bytes of Windows and Linux executables.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace kv_test {

// The first bytes of a PE image: the DOS header pointing at "PE\0\0" and the machine.
inline std::string pe_image(std::uint16_t machine) {
  std::string bytes(0x40, '\0');
  bytes[0] = 'M';
  bytes[1] = 'Z';
  bytes[0x3C] = 0x40;
  bytes += std::string("PE\0\0", 4);
  bytes += static_cast<char>(machine & 0xFF);
  bytes += static_cast<char>(machine >> 8);
  bytes += std::string(18, '\0');
  return bytes;
}

// The identification bytes of an ELF file of 32 or 64 bits.
inline std::string elf_header(int bits) {
  return std::string(
             "\x7f"
             "ELF") +
         static_cast<char>(bits == 32 ? 1 : 2) + std::string(11, '\0');
}

// Where a Wine keeps a prefix's server folder: upstream's /tmp/.wine-<uid>, or
// Debian's folder below $TMPDIR (or /tmp) whose name the prefix's "wineserver"
// file records.
enum class ServerLayout { Upstream, DebianTemp };

// What a running wineserver leaves for `prefix`: the folder server-<dev>-<inode>
// with a listening socket and a lock file that the server holds, where `layout`
// puts it. `locked` false plays a server that crashed. The folder goes when the
// object does.
class FakeWineserver {
 public:
  FakeWineserver(const std::filesystem::path& prefix, bool locked,
                 ServerLayout layout = ServerLayout::Upstream) {
    struct stat st {};
    ::stat(prefix.c_str(), &st);
    char name[64];
    std::snprintf(name, sizeof name, "server-%llx-%llx", static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    std::filesystem::path base = "/tmp/.wine-" + std::to_string(::getuid());
    if (layout == ServerLayout::DebianTemp) {
      const char* tmp = std::getenv("TMPDIR");
      base = std::filesystem::path(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") / "wine-Kv7tQz";
      record_ = prefix / "wineserver";
      int fd = ::open(record_.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0400);
      [[maybe_unused]] auto written = ::write(fd, "wine-Kv7tQz", 11);
      ::close(fd);
    }
    ::mkdir(base.c_str(), 0700);
    dir_ = base / name;
    std::filesystem::create_directories(dir_);
    socket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = (dir_ / "socket").string();
    path.copy(addr.sun_path, sizeof addr.sun_path - 1);
    ::bind(socket_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(socket_, 1);
    lock_ = ::open((dir_ / "lock").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    if (locked) {
      // An open-file lock conflicts with this process's own record locks, so the
      // check in this process sees it as another holder's.
      struct flock fl {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      fl.l_start = 0;
      fl.l_len = 1;
      ::fcntl(lock_, F_OFD_SETLK, &fl);
    }
  }
  ~FakeWineserver() {
    ::close(socket_);
    ::close(lock_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    if (!record_.empty()) std::filesystem::remove(record_, ec);
  }
  FakeWineserver(const FakeWineserver&) = delete;
  FakeWineserver& operator=(const FakeWineserver&) = delete;
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
  std::filesystem::path record_;
  int socket_ = -1;
  int lock_ = -1;
};

}  // namespace kv_test
