#pragma once
// Child processes started together, as launchers started at the same instant are.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace kv_test {

// Runs `body(i)` in `count` forked children that all start at once; gives each child's
// exit status (the body's result, or 100 + the signal that ended it).
inline std::vector<int> run_processes_at_once(int count, const std::function<int(int)>& body) {
  int gate[2];
  if (::pipe(gate) != 0) return {};
  std::vector<pid_t> children;
  for (int i = 0; i < count; ++i) {
    const pid_t child = ::fork();
    if (child == 0) {
      ::alarm(60);  // a stuck child ends, and the test fails
      ::close(gate[1]);
      char byte;
      (void)::read(gate[0], &byte, 1);  // returns once the parent closes its end
      ::_exit(body(i));
    }
    if (child > 0) children.push_back(child);
  }
  ::close(gate[0]);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ::close(gate[1]);
  std::vector<int> statuses;
  for (const pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    statuses.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status));
  }
  return statuses;
}

}  // namespace kv_test
