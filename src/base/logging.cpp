#include "base/logging.hpp"

#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

namespace kv_launcher_lib::base {
namespace {

// The shell's window-free core (asset server, bridge, permission check); its GTK
// layer and the facilities it drives log under other targets.
constexpr std::string_view SHELL_CORE_ROOT = "kv_launcher_lib::shell::core";

struct State {
  std::mutex mutex;
  std::shared_ptr<spdlog::logger> logger;
  std::optional<std::filesystem::path> folder;
  std::map<int, Hook> hooks;
  int next_hook = 0;
};

State& state() {
  static State s;
  return s;
}

class LogFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit LogFileSink(std::unique_ptr<LogFile> file) : file_(std::move(file)) {}

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    file_->write(std::string_view(formatted.data(), formatted.size()));
  }
  void flush_() override {}

 private:
  std::unique_ptr<LogFile> file_;
};

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "TRACE";
}

std::string format_line(std::chrono::system_clock::time_point when, std::string_view target,
                        Level level, std::string_view message) {
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return fmt::format("[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}][{}][{}] {}", tm.tm_year + 1900,
                     tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, target,
                     level_name(level), message);
}

bool passes(std::string_view target, Level level) {
  bool shell_core =
      target == SHELL_CORE_ROOT || (target.starts_with(SHELL_CORE_ROOT) &&
                                    target.substr(SHELL_CORE_ROOT.size()).starts_with("::"));
  return !shell_core || level == Level::Error;
}

void start(const Outputs& outputs) {
  std::error_code ec;
  std::filesystem::create_directories(outputs.folder, ec);
  std::vector<spdlog::sink_ptr> sinks;
  if (outputs.to_stdout) sinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());
  for (const std::string& stem : {outputs.package_name, std::string("logs")}) {
    auto path = outputs.folder / (stem + ".log");
    std::error_code size_ec;
    auto size = std::filesystem::file_size(path, size_ec);
    bool truncate = !size_ec && size > MAX_FILE_BYTES_AT_START;
    // An unwritable log folder must not stop the launcher; standard output still works.
    auto file = outputs.open_file ? outputs.open_file(path, truncate) : nullptr;
    if (file) sinks.push_back(std::make_shared<LogFileSink>(std::move(file)));
  }
  auto logger = std::make_shared<spdlog::logger>("kv", sinks.begin(), sinks.end());
  logger->set_pattern("%v");
  logger->set_level(spdlog::level::trace);
  logger->flush_on(spdlog::level::trace);
  std::lock_guard lock(state().mutex);
  state().logger = std::move(logger);
  state().folder = outputs.folder;
}

std::optional<std::filesystem::path> log_folder() {
  std::lock_guard lock(state().mutex);
  return state().folder;
}

void stop() {
  std::lock_guard lock(state().mutex);
  if (state().logger) state().logger->flush();
  state().logger.reset();
  state().folder.reset();
}

namespace {

// The code point of the two- or three-byte UTF-8 sequence at `i` when it is a
// character that can change how a line reads without showing itself: a C1
// control (U+0085 ends a line for some viewers), a line or paragraph separator,
// or a bidirectional control that reorders the text after it (U+202E makes
// "exe.txt" read "txt.exe").
std::optional<char32_t> hidden_control_at(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0; };
  const unsigned char lead = byte(i);
  if (lead == 0xC2 && byte(i + 1) >= 0x80 && byte(i + 1) <= 0x9F) return byte(i + 1);
  if (lead == 0xD8 && byte(i + 1) == 0x9C) return char32_t{0x061C};
  if (lead != 0xE2) return std::nullopt;
  const char32_t cp =
      (char32_t{0x2} << 12) | (char32_t(byte(i + 1) & 0x3F) << 6) | char32_t(byte(i + 2) & 0x3F);
  if ((byte(i + 1) & 0xC0) != 0x80 || (byte(i + 2) & 0xC0) != 0x80) return std::nullopt;
  const bool hidden = cp == 0x200E || cp == 0x200F || (cp >= 0x2028 && cp <= 0x202E) ||
                      (cp >= 0x2066 && cp <= 0x2069);
  return hidden ? std::optional<char32_t>(cp) : std::nullopt;
}

}  // namespace

std::string escape_controls(std::string_view message) {
  std::string out;
  out.reserve(message.size());
  for (std::size_t i = 0; i < message.size(); ++i) {
    const char c = message[i];
    auto u = static_cast<unsigned char>(c);
    if (auto cp = hidden_control_at(message, i)) {
      out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(*cp));
      i += *cp < 0x800 ? 1 : 2;
    } else if (u >= 0x20 && u != 0x7f) {
      out.push_back(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += fmt::format("\\x{:02x}", u);
    }
  }
  return out;
}

void write(Level level, std::string_view target, std::string_view raw_message) {
  if (!passes(target, level)) return;
  // One record is one line: text from outside (a manifest key, a server's
  // message) must not be able to start a forged record.
  std::string escaped = escape_controls(raw_message);
  std::string_view message = escaped;
  auto& s = state();
  std::lock_guard lock(s.mutex);
  for (auto& [id, hook] : s.hooks) hook(level, target, message);
  if (s.logger) {
    s.logger->log(spdlog::level::info,
                  format_line(std::chrono::system_clock::now(), target, level, message));
  }
}

HookGuard::HookGuard(Hook hook) {
  std::lock_guard lock(state().mutex);
  id_ = state().next_hook++;
  state().hooks.emplace(id_, std::move(hook));
}

HookGuard::~HookGuard() {
  std::lock_guard lock(state().mutex);
  state().hooks.erase(id_);
}

}  // namespace kv_launcher_lib::base
