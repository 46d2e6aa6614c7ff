// The headless runner against a hostile stand-in for all three services:
// nesting far beyond any real reply, bodies that never end and gzip bombs must
// neither crash it nor take the machine's memory, and every command answers.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fakes/fake_hostile.hpp"
#include "fakes/fake_http_server.hpp"
#include "support/fresh_home.hpp"

extern char** environ;

namespace {

constexpr long MAX_RSS_KB = 300 * 1024;
constexpr auto TIME_LIMIT = std::chrono::seconds(60);

struct Run {
  bool exited = false;  // on its own, with status 0
  bool killed = false;  // over the time or memory limit
  long max_rss_kb = 0;
  std::chrono::milliseconds took{0};
  std::vector<nlohmann::json> lines;
};

long current_rss_kb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return 0;
}

// Runs kv-invoke with `args`; the child is killed as soon as it passes the
// memory limit, so a regression fails fast instead of taking the machine.
Run run_kv_invoke(const std::vector<std::string>& args, const std::filesystem::path& out) {
  std::vector<std::string> argv_text = {KV_BINARY_DIR "/tools/kv-invoke"};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  Run run;
  pid_t pid = 0;
  const auto start = std::chrono::steady_clock::now();
  int spawned = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  if (spawned != 0) return run;
  int status = 0;
  rusage usage{};
  for (;;) {
    pid_t done = wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() - start > TIME_LIMIT || current_rss_kb(pid) > MAX_RSS_KB) {
      run.killed = true;
      kill(pid, SIGKILL);
      wait4(pid, &status, 0, &usage);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  run.took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  run.exited = !run.killed && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.max_rss_kb = usage.ru_maxrss;
  std::ifstream in(out);
  for (std::string line; std::getline(in, line);) {
    auto j = nlohmann::json::parse(line, nullptr, false);
    if (!j.is_discarded()) run.lines.push_back(std::move(j));
  }
  return run;
}

const nlohmann::json* answer(const Run& run, const std::string& command) {
  for (const auto& l : run.lines) {
    if (l.value("command", "") == command) return &l;
  }
  return nullptr;
}

// kv-invoke against the hostile stand-in for all three services: the
// player-count poller's first pass meets it at start-up, then each command
// that reads a reply, then `more`.
Run run_against(const kv_test::HostileOptions& options, const std::vector<std::string>& more,
                const std::filesystem::path& out) {
  kv_test::FakeHttpServer server;
  kv_test::serve_hostile(server.server(), options);
  const std::string origin = server.start();
  std::vector<std::string> args = {"--update-service", origin, "--website", origin,
                                   "--game-services",  origin};
  for (std::string step :
       {"@wait", R"({"event":"players_updated","seconds":50})", "get_game_sessions",
        R"({"gameId":"guitar_hero_3"})", "launcher_auth_start_login", "{}", "get_game_news",
        R"({"gameId":"grid"})"})
    args.push_back(step);
  args.insert(args.end(), more.begin(), more.end());
  return run_kv_invoke(args, out);
}

struct Case {
  const char* name;
  kv_test::Hostility how;
  bool hostile_manifest;
};

}  // namespace

TEST(KvInvokeHostileServices, StaysBoundedAndAnswersEveryCommand) {
  kv_test::FreshHome home;
  kv_test::ScopedEnv env_website("WEBSITE_BASE_URL", std::nullopt);

  // With a hostile manifest the launcher goes offline and asks no news; with a
  // good one the news requests (the start-up warm-up and the command) meet it.
  const Case cases[] = {
      {"deep, manifest", kv_test::Hostility::Deep, true},
      {"deep, news", kv_test::Hostility::Deep, false},
      {"endless, manifest", kv_test::Hostility::Endless, true},
      {"endless, news", kv_test::Hostility::Endless, false},
      {"gzip bomb, manifest", kv_test::Hostility::GzipBomb, true},
      {"gzip bomb, news", kv_test::Hostility::GzipBomb, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = run_against({c.how, 200000, c.hostile_manifest}, {}, home / "out.jsonl");

    EXPECT_TRUE(run.exited) << (run.killed ? "killed" : "crashed") << " after " << run.took.count()
                            << " ms at " << run.max_rss_kb << " KiB";
    EXPECT_LT(run.max_rss_kb, MAX_RSS_KB);
    // Every command answered, each with what its failure means.
    const auto* waited = answer(run, "@wait");
    const auto* sessions = answer(run, "get_game_sessions");
    const auto* login = answer(run, "launcher_auth_start_login");
    const auto* news = answer(run, "get_game_news");
    if (!waited || !sessions || !login || !news) {
      ADD_FAILURE() << "a command got no answer";
      continue;
    }
    EXPECT_EQ(waited->value("ok", false), true);
    EXPECT_TRUE(sessions->value("error", "").starts_with("Request failed: ")) << *sessions;
    EXPECT_EQ(login->value("ok", true), false) << *login;
    EXPECT_EQ(news->value("value", nlohmann::json()), nlohmann::json::array()) << *news;
  }
}

// Replies whose one number or text fills them: what reaches the log and the
// page from them is an excerpt, so a start-up against them writes little.
TEST(KvInvokeHostileServices, LongNumbersAndTextsLeaveTheLogAndThePageShort) {
  constexpr std::uintmax_t MAX_LOG_BYTES = 1024 * 1024;
  constexpr std::size_t MAX_ERROR_CHARS = 1000;
  kv_test::ScopedEnv env_website("WEBSITE_BASE_URL", std::nullopt);
  // A manifest of long unknown keys keeps the launcher online; a good one lets
  // it go on to read the news and the release feed too.
  for (bool hostile_manifest : {true, false}) {
    SCOPED_TRACE(hostile_manifest ? "long keys in the manifest" : "long numbers in the news");
    kv_test::FreshHome home;
    // The pause gives the news warm-up and the release feed their turn.
    auto run = run_against({kv_test::Hostility::LongText, 0, hostile_manifest},
                           {"@wait", R"({"event":"none","seconds":2})"}, home / "out.jsonl");
    EXPECT_TRUE(run.exited) << (run.killed ? "killed" : "crashed") << " after " << run.took.count()
                            << " ms at " << run.max_rss_kb << " KiB";

    const auto* sessions = answer(run, "get_game_sessions");
    const auto* login = answer(run, "launcher_auth_start_login");
    ASSERT_TRUE(sessions && login) << "a command got no answer";
    EXPECT_EQ(sessions->value("error", ""), "Request failed: error decoding response body");
    const std::string refusal = login->value("error", "");
    EXPECT_TRUE(refusal.starts_with("Website returned HTTP status 500: mmm"))
        << refusal.substr(0, 200);
    EXPECT_LT(refusal.size(), MAX_ERROR_CHARS);

    std::uintmax_t logged = 0;
    for (const auto& file :
         std::filesystem::directory_iterator(home / "data" / "com.kelvara.launcher" / "logs"))
      logged += file.file_size();
    EXPECT_GT(logged, 0u);
    EXPECT_LT(logged, MAX_LOG_BYTES);
  }
}
