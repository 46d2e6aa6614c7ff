/*
 * Finds the user's name, from the environment before the account database, and their home folder,
 * whose absence becomes an error message.
 */
#include "platform/user.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/known_folders.hpp"

namespace kv_launcher_lib::platform {

std::optional<std::string> user_name() {
  // A USERNAME that is set but empty still wins and gives an empty name.
  if (const char* v = std::getenv("USERNAME")) return std::string(v);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it has no size to suggest. The strings in pw point into this buffer, so
  // the name is copied out before returning.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  // A uid without an entry also returns 0, but leaves found null.
  if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_name != nullptr) {
    return std::string(found->pw_name);
  }
  return std::nullopt;
}

std::expected<std::filesystem::path, std::string> user_profile_dir() {
  if (auto home = home_dir()) return *home;
  return std::unexpected("the home folder of the user is unknown");
}

}  // namespace kv_launcher_lib::platform
