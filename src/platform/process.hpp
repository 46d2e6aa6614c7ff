#pragma once
// Starting a program that the launcher neither waits for nor watches, and
// running a helper program for its output.
#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace kv_launcher_lib::platform {

// Why a game could not be started, beyond the system's own error codes.
enum class LaunchError {
  WineMissing = 1,     // "Wine is not installed or not on PATH"
  WineLacks32Bit,      // a 32-bit Windows program and a Wine without 32-bit support
  WinePrefixRelative,  // WINEPREFIX is relative; Wine refuses to run with it
};
const std::error_category& launch_error_category();
std::error_code make_error_code(LaunchError e);

// Starts `program` without arguments and without a shell, in `working_dir`, with
// the launcher's environment, in a session of its own: it outlives the launcher
// and a Ctrl+C in the launcher's terminal does not reach it. It reads nothing
// from the launcher's input; its output and error output go to `output_file`
// (begun afresh), or nowhere when that is none or cannot be opened, never into
// the launcher's own streams. Returns once the process exists. On Linux a
// Windows executable (".exe" in any letter case) is started as `wine <program>`
// with `wine` found on PATH, after checking that this Wine can run it; the
// finished process is reaped so none is left behind as a zombie.
[[nodiscard]] std::expected<void, std::error_code> start_detached(
    const std::filesystem::path& program, const std::filesystem::path& working_dir,
    const std::optional<std::filesystem::path>& output_file);

struct ProgramOutput {
  int exit_status = -1;  // the exit code; -1 when a signal ended it
  std::string output;    // standard output, at most `max_output` bytes
};

// Runs `program` with `args` (no shell; the program's name comes first as the
// process sees it) and collects its standard output; its input and error output
// are empty. A program still running after `timeout` is killed and the result
// is `timed_out`. Returns once the program has ended.
[[nodiscard]] std::expected<ProgramOutput, std::error_code> run_for_output(
    const std::filesystem::path& program, const std::vector<std::string>& args,
    std::chrono::milliseconds timeout, std::size_t max_output = 1 << 20);

// Replaces the running process with `program`, passing `args` (the first is the
// program's name as the process sees it). Returns only when that failed.
std::error_code replace_process(const std::filesystem::path& program,
                                const std::vector<std::string>& args);

// Runs `work` on a new thread named `name` with a stack of `stack_bytes` and
// waits for it to end; an error when the thread could not be started.
std::error_code run_on_own_thread(const char* name, std::size_t stack_bytes,
                                  const std::function<void()>& work);

// Makes every large allocation (1 MiB and more) a mapping of its own, given
// back to the system as soon as it is freed. Service replies of up to 8 MiB are
// read on many pool threads at once; left in the allocator's per-thread pools,
// their freed blocks stayed with the process and added up to several times
// what it held at any one time.
void release_large_blocks_when_freed();

}  // namespace kv_launcher_lib::platform

template <>
struct std::is_error_code_enum<kv_launcher_lib::platform::LaunchError> : std::true_type {};
