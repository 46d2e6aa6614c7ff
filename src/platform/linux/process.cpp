#include "platform/process.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "platform/file.hpp"
#include "platform/linux/wine.hpp"

extern char** environ;

namespace kv_launcher_lib::platform {
namespace {

bool is_windows_executable(const std::filesystem::path& program) {
  std::string ext = program.extension().string();
  if (ext.size() != 4) return false;
  for (auto& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ext == ".exe";
}

std::error_code os_error(int rc) {
  return {rc, std::generic_category()};
}

class LaunchErrorCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "launch"; }
  std::string message(int value) const override {
    switch (static_cast<LaunchError>(value)) {
      case LaunchError::WineMissing: return "Wine is not installed or not on PATH";
      case LaunchError::WineLacks32Bit:
        return "the game is a 32-bit Windows program and the installed Wine has no 32-bit "
               "support; install Wine's 32-bit packages";
      case LaunchError::WinePrefixRelative:
        return "WINEPREFIX must be an absolute path; Wine does not run with a relative one";
    }
    return "unknown launch error";
  }
};

// Owns the spawn attribute objects for the duration of one start.
struct SpawnSetup {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attr{};
  bool actions_ok = false;
  bool attr_ok = false;
  ~SpawnSetup() {
    if (actions_ok) posix_spawn_file_actions_destroy(&actions);
    if (attr_ok) posix_spawnattr_destroy(&attr);
  }

  // Standard input from /dev/null, output to `out` (or /dev/null when it is
  // not open), error output with it or to /dev/null, the launcher's other
  // descriptors closed, signals as a fresh process has them; `flags` adds
  // further spawn flags.
  int init(int out, bool errors_with_output, short flags) {
    if (int rc = posix_spawn_file_actions_init(&actions); rc != 0) return rc;
    actions_ok = true;
    if (int rc = posix_spawnattr_init(&attr); rc != 0) return rc;
    attr_ok = true;
    int rc = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (rc == 0) {
      rc = out >= 0 ? posix_spawn_file_actions_adddup2(&actions, out, 1)
                    : posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    if (rc == 0) {
      rc = errors_with_output
               ? posix_spawn_file_actions_adddup2(&actions, 1, 2)
               : posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    // The launcher's own descriptors (database, sockets) are none of the child's business.
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // Worker threads may block signals or ignore SIGPIPE; the child starts clean.
    sigset_t empty;
    sigset_t all;
    sigemptyset(&empty);
    sigfillset(&all);
    if (rc == 0) rc = posix_spawnattr_setsigmask(&attr, &empty);
    if (rc == 0) rc = posix_spawnattr_setsigdefault(&attr, &all);
    if (rc == 0)
      rc = posix_spawnattr_setflags(
          &attr, static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | flags));
    return rc;
  }
};

void wait_for(pid_t pid, int* status) {
  while (::waitpid(pid, status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

const std::error_category& launch_error_category() {
  static const LaunchErrorCategory category;
  return category;
}

std::error_code make_error_code(LaunchError e) {
  return {static_cast<int>(e), launch_error_category()};
}

std::expected<void, std::error_code> start_detached(
    const std::filesystem::path& program, const std::filesystem::path& working_dir,
    const std::optional<std::filesystem::path>& output_file) {
  std::optional<std::filesystem::path> wine;
  if (is_windows_executable(program)) {
    if (wineprefix_is_relative()) return std::unexpected(LaunchError::WinePrefixRelative);
    wine = find_on_path("wine");
    if (!wine) return std::unexpected(LaunchError::WineMissing);
    // 64-bit Wine alone fails on a 32-bit program only after it has started,
    // with a message nobody sees; tell it before.
    if (pe_machine(program) == PeMachine::I386 && !wine_runs_32bit(*wine))
      return std::unexpected(LaunchError::WineLacks32Bit);
  }

  UniqueFd out;
  if (output_file) {
    // Appending writers never overwrite each other, should the game run twice.
    // Neither a link nor anything but a regular file is written through.
    out =
        UniqueFd(::open(output_file->c_str(),
                        O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
    if (out) {
      auto info = file_info(out);
      if (!info || info->kind != FileKind::Regular || ::ftruncate(out.get(), 0) != 0) out.reset();
    }
  }
  SpawnSetup s;
  int rc = s.init(out.get(), true, POSIX_SPAWN_SETSID);
  if (rc == 0) rc = posix_spawn_file_actions_addchdir_np(&s.actions, working_dir.c_str());
  if (rc != 0) return std::unexpected(os_error(rc));

  std::string program_text = program.string();
  pid_t pid = -1;
  if (wine) {
    std::string name = "wine";
    std::vector<char*> argv{name.data(), program_text.data(), nullptr};
    rc = posix_spawn(&pid, wine->c_str(), &s.actions, &s.attr, argv.data(), environ);
  } else {
    std::vector<char*> argv{program_text.data(), nullptr};
    rc = posix_spawn(&pid, program_text.c_str(), &s.actions, &s.attr, argv.data(), environ);
  }
  if (rc != 0) return std::unexpected(os_error(rc));

  // Reap the child whenever it ends; the launcher never looks at its status.
  std::thread([pid] {
    int status = 0;
    wait_for(pid, &status);
  }).detach();
  return {};
}

std::expected<ProgramOutput, std::error_code> run_for_output(const std::filesystem::path& program,
                                                             const std::vector<std::string>& args,
                                                             std::chrono::milliseconds timeout,
                                                             std::size_t max_output) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::unexpected(last_os_error());
  UniqueFd read_end(pipe_fds[0]);
  UniqueFd write_end(pipe_fds[1]);

  SpawnSetup s;
  if (int rc = s.init(write_end.get(), false, 0); rc != 0) return std::unexpected(os_error(rc));
  std::vector<std::string> copies = args;
  std::vector<char*> argv;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (int rc = posix_spawn(&pid, program.c_str(), &s.actions, &s.attr, argv.data(), environ);
      rc != 0)
    return std::unexpected(os_error(rc));
  write_end.reset();

  // Helpers the program starts may inherit the pipe and keep it open: reading
  // ends when the program itself has ended and what it wrote is read.
  ::fcntl(read_end.get(), F_SETFL, O_NONBLOCK);
  auto deadline = std::chrono::steady_clock::now() + timeout;
  ProgramOutput result;
  int status = 0;
  bool ended = false;
  bool eof = false;
  bool timed_out = false;
  char buffer[4096];
  while (true) {
    if (!eof) {
      ssize_t n = ::read(read_end.get(), buffer, sizeof buffer);
      if (n > 0) {
        std::size_t room = max_output - std::min(max_output, result.output.size());
        result.output.append(buffer, std::min(room, static_cast<std::size_t>(n)));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n == 0 || errno != EAGAIN) eof = true;
    }
    if (ended) break;  // it had ended before this read: all it wrote is in
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
      continue;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    // Short slices: the program's end shows in waitpid, not always on the pipe.
    int slice = static_cast<int>(std::min<long long>(left.count(), 20));
    if (eof) {
      std::this_thread::sleep_for(std::chrono::milliseconds(slice));
    } else {
      pollfd p{read_end.get(), POLLIN, 0};
      ::poll(&p, 1, slice);
    }
  }
  if (!ended) {
    if (timed_out) ::kill(pid, SIGKILL);
    wait_for(pid, &status);
  }
  if (timed_out) return std::unexpected(std::make_error_code(std::errc::timed_out));
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::error_code replace_process(const std::filesystem::path& program,
                                const std::vector<std::string>& args) {
  std::vector<std::string> copies = args;
  std::vector<char*> argv;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  return {errno, std::generic_category()};
}

std::error_code run_on_own_thread(const char* name, std::size_t stack_bytes,
                                  const std::function<void()>& work) {
  struct Job {
    const char* name;
    const std::function<void()>* work;
  } job{name, &work};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* data) -> void* {
        auto* j = static_cast<Job*>(data);
        pthread_setname_np(pthread_self(), j->name);
        (*j->work)();
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return {rc, std::generic_category()};
  pthread_join(thread, nullptr);
  return {};
}

void release_large_blocks_when_freed() {
  // A fixed threshold also stops glibc from raising it after each large free,
  // which is what moved such blocks into the pools.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
}

}  // namespace kv_launcher_lib::platform
