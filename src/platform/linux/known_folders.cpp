/*
 * Works out the user's folders from environment variables, falling back to paths below the home
 * folder. The lookups share env_path as their filter, and home_dir adds the password database as a
 * last source. Only user_temp_dir touches the disk; the others return a path that may not exist
 * yet.
 */
#include "platform/known_folders.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace kv_launcher_lib::platform {
namespace {

std::optional<std::filesystem::path> env_path(const char* name) {
  const char* v = std::getenv(name);
  // A relative value counts as unset, so callers go on to their fallback.
  if (v == nullptr || *v == '\0' || v[0] != '/') return std::nullopt;
  return std::filesystem::path(v);
}

}  // namespace

std::optional<std::filesystem::path> home_dir() {
  if (auto h = env_path("HOME")) return h;
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    return std::filesystem::path(pw->pw_dir);
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> roaming_app_data_dir() {
  if (auto c = env_path("XDG_CONFIG_HOME")) return c;
  if (auto h = home_dir()) return *h / ".config";
  return std::nullopt;
}

std::optional<std::filesystem::path> local_app_data_dir() {
  if (auto d = env_path("XDG_DATA_HOME")) return d;
  if (auto h = home_dir()) return *h / ".local" / "share";
  return std::nullopt;
}

std::expected<std::filesystem::path, std::string> user_temp_dir() {
  // On disk, never XDG_RUNTIME_DIR: that is a small RAM-backed tmpfs, and a game
  // update needs room for its archive and the unpacked copy.
  std::optional<std::filesystem::path> base = env_path("XDG_CACHE_HOME");
  if (!base) {
    auto h = home_dir();
    if (!h) return std::unexpected("no home folder");
    base = *h / ".cache";
  }
  auto dir = *base / "kv-launcher-tmp";
  std::error_code ec;
  // The error is dropped here because mkdir then fails too and reports the reason.
  std::filesystem::create_directories(*base, ec);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(std::error_code(errno, std::generic_category()).message());
  }
  struct stat st {};
  // lstat does not follow a link, so a link to a folder is refused as well.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) {
    return std::unexpected("temporary folder " + dir.string() + " is not a folder of this user");
  }
  // An existing folder keeps its old mode through mkdir: 0755 & 077 gives 055, so it is narrowed
  // to 0700.
  if ((st.st_mode & 077) != 0) ::chmod(dir.c_str(), 0700);
  return dir;
}

}  // namespace kv_launcher_lib::platform
