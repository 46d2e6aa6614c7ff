#include "platform/linux/wine.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "platform/file.hpp"

namespace kv_launcher_lib::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::uint16_t IMAGE_FILE_MACHINE_I386 = 0x14C;
constexpr std::uint16_t IMAGE_FILE_MACHINE_AMD64 = 0x8664;

bool read_at(const UniqueFd& fd, std::uint64_t offset, std::span<std::byte> out) {
  return read_exact_at(fd, offset, out).has_value();
}

std::uint32_t little_endian(std::span<const std::byte> bytes) {
  std::uint32_t v = 0;
  for (std::size_t i = bytes.size(); i-- > 0;)
    v = v << 8 | std::to_integer<std::uint32_t>(bytes[i]);
  return v;
}

// 32 or 64 for an ELF file, none for anything else (a script, say).
std::optional<int> elf_bits(const fs::path& file) {
  auto fd = open_read(file);
  if (!fd) return std::nullopt;
  std::array<std::byte, 5> ident{};
  if (!read_at(*fd, 0, ident)) return std::nullopt;
  if (ident[0] != std::byte{0x7F} || ident[1] != std::byte{'E'} || ident[2] != std::byte{'L'} ||
      ident[3] != std::byte{'F'})
    return std::nullopt;
  if (ident[4] == std::byte{1}) return 32;
  if (ident[4] == std::byte{2}) return 64;
  return std::nullopt;
}

bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// Where Debian's Wine makes its server's parent folder: $TMPDIR, else /tmp.
fs::path temp_root() {
  const char* t = std::getenv("TMPDIR");
  return t != nullptr && *t != '\0' ? fs::path(t) : fs::path("/tmp");
}

// The folder name ("wine-XXXXXX", made by mkdtemp) that Debian's Wine records
// in the prefix's "wineserver" file when it keeps its server below the
// temporary folder. Anything else in the file names no folder.
std::optional<std::string> debian_server_parent(const fs::path& prefix) {
  UniqueFd file(
      ::open((prefix / "wineserver").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!file) return std::nullopt;
  struct stat st {};
  if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid())
    return std::nullopt;
  std::array<char, 32> buffer{};
  ssize_t n = ::read(file.get(), buffer.data(), buffer.size());
  if (n <= 0) return std::nullopt;
  std::string name(buffer.data(), static_cast<std::size_t>(n));
  while (!name.empty() && (name.back() == '\n' || name.back() == '\0')) name.pop_back();
  constexpr std::string_view LEAD = "wine-";
  if (name.size() != LEAD.size() + 6 || !name.starts_with(LEAD)) return std::nullopt;
  for (char c : std::string_view(name).substr(LEAD.size())) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return name;
}

// Whether a wineserver runs in `dir`: its socket is there and it holds the lock
// file beside it for as long as it runs.
bool server_runs_in(const fs::path& dir) {
  // Wine trusts the folder only when it is this user's own; so does this check.
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
    return false;
  if (::lstat((dir / "socket").c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
  // A server that crashed leaves its socket behind but no longer holds the lock.
  UniqueFd lock_file(
      ::open((dir / "lock").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!lock_file) return false;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  int rc = ::fcntl(lock_file.get(), F_GETLK, &lock);
  // Where locks do not work the server goes by the socket alone, and so does this.
  return rc != 0 || lock.l_type != F_UNLCK;
}

}  // namespace

bool wineprefix_is_relative() {
  const char* p = std::getenv("WINEPREFIX");
  return p != nullptr && *p != '\0' && *p != '/';
}

std::optional<fs::path> find_on_path(std::string_view name) {
  std::string dirs;
  if (const char* p = std::getenv("PATH")) {
    dirs = p;
  } else {
    dirs.resize(::confstr(_CS_PATH, nullptr, 0));
    if (!dirs.empty()) ::confstr(_CS_PATH, dirs.data(), dirs.size());
    while (!dirs.empty() && dirs.back() == '\0') dirs.pop_back();
  }
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    fs::path dir = end == start ? fs::path(".") : fs::path(dirs.substr(start, end - start));
    start = end + 1;
    fs::path candidate = dir / name;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return std::nullopt;
}

PeMachine pe_machine(const fs::path& exe) {
  auto fd = open_read(exe);
  if (!fd) return PeMachine::Unknown;
  // The DOS header starts with "MZ" and keeps the PE header's offset at 0x3C.
  std::array<std::byte, 64> dos{};
  if (!read_at(*fd, 0, dos) || dos[0] != std::byte{'M'} || dos[1] != std::byte{'Z'})
    return PeMachine::Unknown;
  std::uint32_t pe_offset = little_endian(std::span(dos).subspan(0x3C, 4));
  std::array<std::byte, 6> pe{};
  if (!read_at(*fd, pe_offset, pe) || pe[0] != std::byte{'P'} || pe[1] != std::byte{'E'} ||
      pe[2] != std::byte{0} || pe[3] != std::byte{0})
    return PeMachine::Unknown;
  switch (little_endian(std::span(pe).subspan(4, 2))) {
    case IMAGE_FILE_MACHINE_I386: return PeMachine::I386;
    case IMAGE_FILE_MACHINE_AMD64: return PeMachine::Amd64;
    default: return PeMachine::Other;
  }
}

bool wine_runs_32bit(const fs::path& wine) {
  std::error_code ec;
  fs::path loader = fs::canonical(wine, ec);
  if (ec) loader = wine;
  std::optional<int> bits = elf_bits(loader);
  if (!bits) {
    // A wrapper script; Debian's picks the loader from /usr/lib/wine.
    fs::path lib_wine = loader.parent_path().parent_path() / "lib" / "wine";
    if (elf_bits(lib_wine / "wine")) {
      loader = lib_wine / "wine";
      bits = elf_bits(loader);
    } else if (elf_bits(lib_wine / "wine64")) {
      return false;
    } else {
      return true;
    }
  }
  if (*bits == 32) return true;
  // A 64-bit loader runs 32-bit programs only in a WoW64 build, which ships the
  // i386 Windows modules; where the modules lie depends on the packaging.
  fs::path root = loader.parent_path().parent_path();
  const fs::path module_dirs[] = {root / "lib" / "wine", root / "lib64" / "wine",
                                  root / "lib" / "x86_64-linux-gnu" / "wine",
                                  root / "lib" / "i386-linux-gnu" / "wine", loader.parent_path()};
  bool knows_modules = false;
  for (const auto& dir : module_dirs) {
    if (is_dir(dir / "i386-windows")) return true;
    knows_modules = knows_modules || is_dir(dir / "x86_64-windows");
  }
  return !knows_modules;
}

std::optional<fs::path> running_wineserver_dir(const fs::path& prefix) {
  struct stat st {};
  if (::stat(prefix.c_str(), &st) != 0) return std::nullopt;
  const std::string server =
      fmt::format("server-{:x}-{:x}", static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
  const uid_t uid = ::getuid();
  std::vector<fs::path> candidates;
  candidates.push_back(fs::path(fmt::format("/run/user/{}/wine", uid)) / server);
  if (auto name = debian_server_parent(prefix)) candidates.push_back(temp_root() / *name / server);
  candidates.push_back(fs::path(fmt::format("/tmp/.wine-{}", uid)) / server);
  for (const auto& dir : candidates) {
    if (server_runs_in(dir)) return dir;
  }
  return std::nullopt;
}

bool wineserver_running(const fs::path& prefix) {
  return running_wineserver_dir(prefix).has_value();
}

}  // namespace kv_launcher_lib::platform
