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

// A malformed service address or game-update key stops the runner before the bootstrap,
// as the same value stops the build's configure: a message naming the flag, a non-zero
// status, no answer and no database. Well-formed values start as usual.
TEST(KvInvokeStart, MalformedAddressesAndKeysAreRefusedBeforeAnyCommand) {
  const std::string key(64, 'a');
  struct Case {
    std::string flag;
    std::string value;
    bool refused;
  };
  const Case cases[] = {
      {"--update-service", "updates.example.org", true},
      {"--update-service", "http://127.0.0.1:1/", true},
      {"--website", "ftp://127.0.0.1:1", true},
      {"--website", "http://user@127.0.0.1:1", true},
      {"--game-services", "http://127.0.0.1:1/api/v2", true},
      {"--game-services", "http://127.0.0.1:0", true},
      {"--game-update-key", "abc", true},
      {"--game-update-key", key.substr(2), true},
      {"--game-update-key", key + "aa", true},
      {"--game-update-key", key.substr(2) + "zz", true},
      {"--game-services", "http://[::1]:1", false},
      {"--game-update-key", key, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flag + " " + c.value);
    kv_test::FreshHome home;
    kv_test::ScopedEnv env_website("WEBSITE_BASE_URL", "http://127.0.0.1:1");
    const std::string cmd = "'" KV_BINARY_DIR
                            "/tools/kv-invoke' --update-service "
                            "http://127.0.0.1:1 --website http://127.0.0.1:1 " +
                            c.flag + " '" + c.value +
                            R"(' set_game_favorite '{"id":"grid","favorite":true}' 2>&1)";
    const Finished f = finish(::popen(cmd.c_str(), "r"));
    const bool has_db = std::filesystem::exists(home / "config/kv/launcher.db");
    if (c.refused) {
      EXPECT_TRUE(WIFEXITED(f.status) && WEXITSTATUS(f.status) == 2) << f.output;
      EXPECT_NE(f.output.find("kv-invoke: " + c.flag), std::string::npos) << f.output;
      EXPECT_EQ(f.answered_ok, 0) << f.output;
      EXPECT_FALSE(has_db);
    } else {
      EXPECT_TRUE(WIFEXITED(f.status) && WEXITSTATUS(f.status) == 0) << f.output;
      EXPECT_EQ(f.answered_ok, 1) << f.output;
      EXPECT_TRUE(has_db);
    }
  }
}
