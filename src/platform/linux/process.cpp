#include "platform/process.hpp"

#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kv_launcher_lib::platform {
namespace {

bool is_windows_executable(const std::filesystem::path& program) {
  std::string ext = program.extension().string();
  if (ext.size() != 4) return false;
  for (auto& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ext == ".exe";
}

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
};

}  // namespace

std::expected<void, std::error_code> start_detached(const std::filesystem::path& program,
                                                    const std::filesystem::path& working_dir) {
  SpawnSetup s;
  if (int rc = posix_spawn_file_actions_init(&s.actions); rc != 0) {
    return std::unexpected(std::error_code(rc, std::generic_category()));
  }
  s.actions_ok = true;
  if (int rc = posix_spawnattr_init(&s.attr); rc != 0) {
    return std::unexpected(std::error_code(rc, std::generic_category()));
  }
  s.attr_ok = true;

  int rc = posix_spawn_file_actions_addchdir_np(&s.actions, working_dir.c_str());
  // The launcher's own descriptors (database, sockets) are none of the game's business.
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&s.actions, 3);
  // Worker threads may block signals or ignore SIGPIPE; the game starts clean.
  sigset_t empty;
  sigset_t all;
  sigemptyset(&empty);
  sigfillset(&all);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&s.attr, &empty);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&s.attr, &all);
  if (rc == 0)
    rc = posix_spawnattr_setflags(&s.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  if (rc != 0) return std::unexpected(std::error_code(rc, std::generic_category()));

  std::string program_text = program.string();
  pid_t pid = -1;
  if (is_windows_executable(program)) {
    std::string wine = "wine";
    std::vector<char*> argv{wine.data(), program_text.data(), nullptr};
    rc = posix_spawnp(&pid, "wine", &s.actions, &s.attr, argv.data(), environ);
  } else {
    std::vector<char*> argv{program_text.data(), nullptr};
    rc = posix_spawn(&pid, program_text.c_str(), &s.actions, &s.attr, argv.data(), environ);
  }
  if (rc != 0) return std::unexpected(std::error_code(rc, std::generic_category()));

  // Reap the child whenever it ends; the launcher never looks at its status.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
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

}  // namespace kv_launcher_lib::platform
