/*
 * Opens a log file for appending and hands it out as a base::LogFile that owns the descriptor; a
 * failure at any step gives null.
 */
#include "platform/log_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>
#include <utility>

#include "platform/file.hpp"

namespace kv_launcher_lib::platform {
namespace {

class FdLogFile final : public base::LogFile {
 public:
  explicit FdLogFile(UniqueFd fd) : fd_(std::move(fd)) {}
  // A full disk loses records, never the launcher.
  void write(std::string_view record) override { (void)write_all(fd_, record); }

 private:
  UniqueFd fd_;
};

}  // namespace

std::unique_ptr<base::LogFile> open_log_file(const std::filesystem::path& path, bool truncate) {
  // O_NONBLOCK keeps a pipe at this path from stalling the open, and O_NOFOLLOW refuses a link as
  // the last path component.
  UniqueFd fd(::open(path.c_str(),
                     O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY,
                     0644));
  if (!fd) return nullptr;
  struct stat st {};
  // Emptying waits until the descriptor is known to be a regular file, hence no O_TRUNC above.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      (truncate && ::ftruncate(fd.get(), 0) != 0)) {
    return nullptr;
  }
  return std::make_unique<FdLogFile>(std::move(fd));
}

}  // namespace kv_launcher_lib::platform
