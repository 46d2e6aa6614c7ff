#include "base/logging.hpp"

#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <spdlog/logger.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

namespace kv_launcher_lib::base {
namespace {

// The shell's window-free core (asset server, bridge, permission check); its GTK
// layer and the facilities it drives log under other targets.
constexpr std::string_view SHELL_CORE_ROOT = "kv_launcher_lib::shell::core";

struct State {
  std::mutex mutex;
  std::shared_ptr<spdlog::logger> logger;
  std::map<int, Hook> hooks;
  int next_hook = 0;
};

State& state() {
  static State s;
  return s;
}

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
  bool shell_core = target == SHELL_CORE_ROOT ||
                    (target.starts_with(SHELL_CORE_ROOT) &&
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
    try {
      sinks.push_back(std::make_shared<spdlog::sinks::basic_file_sink_mt>(path.string(), truncate));
    } catch (const std::exception&) {
      // An unwritable log folder must not stop the launcher; standard output still works.
    }
  }
  auto logger = std::make_shared<spdlog::logger>("kv", sinks.begin(), sinks.end());
  logger->set_pattern("%v");
  logger->set_level(spdlog::level::trace);
  logger->flush_on(spdlog::level::trace);
  std::lock_guard lock(state().mutex);
  state().logger = std::move(logger);
}

void stop() {
  std::lock_guard lock(state().mutex);
  if (state().logger) state().logger->flush();
  state().logger.reset();
}

void write(Level level, std::string_view target, std::string_view message) {
  if (!passes(target, level)) return;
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
