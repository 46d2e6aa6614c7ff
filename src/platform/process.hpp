#pragma once
// Starting a program that the launcher neither waits for nor watches.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace kv_launcher_lib::platform {

// Starts `program` without arguments and without a shell, in `working_dir`, with
// the launcher's environment and standard handles. Returns once the process
// exists; it outlives the launcher. On Linux a Windows executable (".exe" in any
// letter case) is started as `wine <program>` with `wine` found on PATH, and the
// finished process is reaped so none is left behind as a zombie.
[[nodiscard]] std::expected<void, std::error_code> start_detached(
    const std::filesystem::path& program, const std::filesystem::path& working_dir);

// Replaces the running process with `program`, passing `args` (the first is the
// program's name as the process sees it). Returns only when that failed.
std::error_code replace_process(const std::filesystem::path& program,
                                const std::vector<std::string>& args);

// Runs `work` on a new thread named `name` with a stack of `stack_bytes` and
// waits for it to end; an error when the thread could not be started.
std::error_code run_on_own_thread(const char* name, std::size_t stack_bytes,
                                  const std::function<void()>& work);

}  // namespace kv_launcher_lib::platform
