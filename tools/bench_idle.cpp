// The launcher's core at rest, for scripts/bench_idle.sh: starts exactly as the
// launcher does (bootstrap, player-count poller, news warm-up) against the
// given services, then either sits idle for a while and reports the CPU time it
// used, or lets the poller make many passes with a short pause and reports the
// resident memory along the way. A measurement, not a test.
//
//   kv-bench-idle --update-service URL --game-services URL --seconds N
//   kv-bench-idle --update-service URL --game-services URL --passes N --pause-ms M
#include <sys/resource.h>

#include <unistd.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "launcher/bootstrap.hpp"
#include "support/test_app_handle.hpp"

namespace {

using namespace kv_launcher_lib;

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

long resident_kib() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Counts the poller's events instead of keeping them, so the count itself
// does not grow the memory being measured.
class CountingApp : public kv_test::TestAppHandle {
 public:
  void emit(std::string_view event, const nlohmann::ordered_json&) override {
    if (event == "players_updated") ++players_updated;
  }
  std::atomic<long> players_updated{0};
};

}  // namespace

int main(int argc, char** argv) {
  auto options = launcher::bootstrap::default_options();
  long seconds = 0, passes = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i], v = argv[i + 1];
    if (a == "--update-service")
      options.update_service_origin = v;
    else if (a == "--game-services")
      options.game_services_origin = v;
    else if (a == "--seconds")
      seconds = std::stol(v);
    else if (a == "--passes")
      passes = std::stol(v);
    else if (a == "--pause-ms")
      options.player_count_pause = std::chrono::milliseconds(std::stol(v));
  }
  if ((seconds > 0) == (passes > 0)) {
    std::fprintf(stderr,
                 "usage: kv-bench-idle --update-service URL --game-services URL "
                 "(--seconds N | --passes N --pause-ms M)\n");
    return 2;
  }
  auto app = std::make_shared<CountingApp>();
  launcher::bootstrap::setup_app(app, options);
  auto events = [&] { return app->players_updated.load(); };

  if (seconds > 0) {
    // Let start-up settle (the warm-up's fetches) before measuring rest.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    double cpu_before = cpu_seconds();
    long events_before = events();
    auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    double cpu = cpu_seconds() - cpu_before;
    std::printf("idle %.0f s: cpu %.3f s = %.4f %% of one core, %ld passes, rss %ld KiB\n", wall,
                cpu, 100.0 * cpu / wall, events() - events_before, resident_kib());
  } else {
    long next_report = 10;
    long baseline = 0;
    while (events() < passes) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (events() >= next_report) {
        long rss = resident_kib();
        // Start-up's own allocations (the news warm-up, first requests) settle
        // within the first hundred passes; growth is counted from there.
        if (next_report == 100) baseline = rss;
        std::printf("after %5ld passes: rss %ld KiB (%+ld KiB since pass 100)\n", events(), rss,
                    baseline == 0 ? 0 : rss - baseline);
        std::fflush(stdout);
        next_report = next_report < 100 ? 100 : next_report + 150;
        if (next_report > passes) next_report = passes;
      }
    }
  }
  launcher::bootstrap::shutdown_app(app);
  std::fflush(stdout);
  std::_Exit(0);
}
