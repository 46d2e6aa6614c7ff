#pragma once
// One logging facade for the whole program. Every record names the module path
// that emits it as its target, e.g. "kv_launcher_lib::launcher::bootstrap".
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace kv_launcher_lib::base {

enum class Level { Error = 1, Warn, Info, Debug, Trace };

std::string_view level_name(Level level);

// "[YYYY-MM-DD][HH:MM:SS][target][LEVEL] message", date and time in UTC.
std::string format_line(std::chrono::system_clock::time_point when, std::string_view target,
                        Level level, std::string_view message);

// The shell's core library is noisy: its records pass only at error level.
bool passes(std::string_view target, Level level);

// Files larger than this are begun afresh when logging starts.
inline constexpr std::uintmax_t MAX_FILE_BYTES_AT_START = 40000;

// An open log file. Opening one is the operating system's part
// (`platform::open_log_file`), so the caller of `start` hands it in.
class LogFile {
 public:
  virtual ~LogFile() = default;
  // Writes one formatted record; a failed write loses the record, never the caller.
  virtual void write(std::string_view record) = 0;
};
// Null when the file cannot be opened; logging goes on without it.
using LogFileOpener =
    std::function<std::unique_ptr<LogFile>(const std::filesystem::path& path, bool truncate)>;

struct Outputs {
  std::filesystem::path folder;  // created when missing
  std::string package_name;      // names the default file "<package>.log"
  bool to_stdout = true;
  LogFileOpener open_file;  // none: no log files
};

// Starts the outputs; each file over MAX_FILE_BYTES_AT_START is truncated first.
// Records written before this go to the capture hooks only.
void start(const Outputs& outputs);

// The message with control characters written as escapes ("\n", "\x1b"), and
// the invisible characters that break or reorder a line (C1 controls, U+2028,
// U+2029, the bidirectional controls) as "\u{202e}", so that a record always
// stays one line and reads as it was written.
std::string escape_controls(std::string_view message);
void stop();
// The log folder while logging runs (other programs' logs may go there too).
std::optional<std::filesystem::path> log_folder();

void write(Level level, std::string_view target, std::string_view message);

// Observes every record that passes the level rule (tests, the headless runner).
using Hook = std::function<void(Level, std::string_view target, std::string_view message)>;
class HookGuard {
 public:
  explicit HookGuard(Hook hook);
  ~HookGuard();
  HookGuard(const HookGuard&) = delete;
  HookGuard& operator=(const HookGuard&) = delete;

 private:
  int id_;
};

template <typename... A>
void error(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  write(Level::Error, target, fmt::format(f, std::forward<A>(a)...));
}
template <typename... A>
void warn(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  write(Level::Warn, target, fmt::format(f, std::forward<A>(a)...));
}
template <typename... A>
void info(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  write(Level::Info, target, fmt::format(f, std::forward<A>(a)...));
}
template <typename... A>
void debug(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  write(Level::Debug, target, fmt::format(f, std::forward<A>(a)...));
}
template <typename... A>
void trace(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  write(Level::Trace, target, fmt::format(f, std::forward<A>(a)...));
}

}  // namespace kv_launcher_lib::base
