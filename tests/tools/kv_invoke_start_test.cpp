// Launchers started side by side through the headless runner, each with the whole bootstrap.
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/fresh_home.hpp"

namespace {

// Starts kv-invoke in the background; it waits for `gate` to exist, so several start
// within a few milliseconds of each other. Every service address is a closed port.
FILE* start_when(const std::filesystem::path& gate, const std::string& commands) {
  const std::string cmd = "until [ -e '" + gate.string() +
                          "' ]; do sleep 0.002; done; exec '" KV_BINARY_DIR
                          "/tools/kv-invoke' --update-service http://127.0.0.1:1 "
                          "--website http://127.0.0.1:1 --game-services http://127.0.0.1:1 " +
                          commands + " 2>&1";
  return ::popen(cmd.c_str(), "r");
}

struct Finished {
  int status = -1;
  std::string output;
  int answered_ok = 0;
};

Finished finish(FILE* p) {
  Finished f;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) f.output.append(buf, n);
  f.status = ::pclose(p);
  std::istringstream in(f.output);
  for (std::string line; std::getline(in, line);) {
    auto j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_object() && j.contains("command") && j.value("ok", false)) ++f.answered_ok;
  }
  return f;
}

}  // namespace

// Two launchers started at the same instant on a fresh home both start and both write.
TEST(KvInvokeStart, TwoLaunchersOnAFreshHomeBothStart) {
  constexpr int ROUNDS = 3;
  for (int round = 0; round < ROUNDS; ++round) {
    SCOPED_TRACE(round);
    kv_test::FreshHome home;
    kv_test::ScopedEnv env_wine("WINEPREFIX", (home / "wine").string());
    kv_test::ScopedEnv env_website("WEBSITE_BASE_URL", "http://127.0.0.1:1");
    kv_test::ScopedEnv env_lang("LANGUAGE", "en");

    const auto gate = home / "go";
    const std::string commands[] = {
        R"(set_game_favorite '{"id":"grid","favorite":true}' list_games '{}')",
        R"(set_game_favorite '{"id":"singularity","favorite":true}' list_games '{}')",
    };
    std::vector<FILE*> running;
    for (const auto& c : commands) {
      if (FILE* p = start_when(gate, c)) running.push_back(p);
    }
    std::ofstream{gate};  // also when one did not start, so none waits forever
    ASSERT_EQ(running.size(), std::size(commands));

    for (FILE* p : running) {
      const Finished f = finish(p);
      EXPECT_TRUE(WIFEXITED(f.status) && WEXITSTATUS(f.status) == 0) << f.output;
      EXPECT_EQ(f.answered_ok, 2) << f.output;
    }
  }
}
