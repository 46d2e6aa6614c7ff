// The install-folder commands through the headless runner, as the page calls them.
#include <cstdio>
#include <sstream>

#include <gtest/gtest.h>

#include "db/database.hpp"
#include "game_finder/game_finder.hpp"
#include "support/fresh_home.hpp"
#include "support/game_fixtures.hpp"

using namespace kv_test::game_library;

namespace {

// Wraps one argument for the shell that popen starts, so spaces, braces and double quotes in paths
// and JSON arrive unchanged. A single quote can't stand inside single quotes, so each one closes
// the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out.push_back(c);
  }
  return out + "'";
}

// Pastes `args` into the command line as they are, so callers must pass paths and JSON through
// quoted() first. The exit status is not kept; a run that ended early shows up as too few answers.
std::vector<nlohmann::json> run(const std::string& args) {
  std::string cmd =
      quoted(KV_BINARY_DIR "/tools/kv-invoke") + " --update-service http://127.0.0.1:1 " + args;
  std::vector<nlohmann::json> lines;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return lines;
  std::string out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  ::pclose(p);
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    // The false turns parse exceptions off: a line that is no JSON comes back discarded and is
    // skipped.
    auto j = nlohmann::json::parse(line, nullptr, false);
    if (!j.is_discarded()) lines.push_back(std::move(j));
  }
  return lines;
}

}  // namespace

// All five commands go to one runner process, so list_games at the end sees what the earlier saves
// left behind.
TEST(KvInvokeInstallFolders, SaveConfirmPickAndList) {
  kv_test::FreshHome home;
  kv_test::TempDir games;
  kv_test::ScopedEnv env_wine("WINEPREFIX", (home / "wine").string());
  kv_test::ScopedEnv env_lang("LANGUAGE", "en");

  fs::path foc = games / "Fall of Cybertron";
  write_file(foc / "Binaries" / "TFOC.exe");  // an empty executable is no supported build
  // The names come from the launcher's own lists, so the package check finds every core and map
  // file it looks for.
  const auto& lists = kv_launcher_lib::game_finder::builtin_validation_lists().foc_packages;
  for (const auto& n : lists.core) write_file(foc / "TransGame" / "CookedPC" / n);
  for (const auto& n : lists.maps) write_file(foc / "TransGame" / "CookedPC" / n);
  write_file(games / "GRID" / "Binaries" / "Grid.exe");

  nlohmann::json ask = {{"id", "transformers_fall_of_cybertron"}, {"path", foc.string()}};
  nlohmann::json confirm = ask;
  // The two spellings contradict each other on purpose: the save goes through without asking
  // again, which shows that the camelCase one decides.
  confirm["allowUnsupportedVersion"] = true;
  confirm["allow_unsupported_version"] = false;
  auto out =
      run("--pick " + quoted((games / "GRID" / "Binaries").string()) + " set_game_install_dir " +
          quoted(ask.dump()) + " set_game_install_dir " + quoted(confirm.dump()) +
          " pick_game_install_dir " + quoted(R"({"id":"grid"})") + " auto_detect_game " +
          quoted(R"({"id":"transformers_war_for_cybertron"})") + " list_games {}");

  std::vector<nlohmann::json> answers;
  std::vector<nlohmann::json> notes;
  for (const auto& l : out) {
    if (l.contains("command")) answers.push_back(l);
    if (l.value("event", "") == "app_notification") notes.push_back(l.at("payload"));
  }
  // The checks below index answers 0 to 4, so a wrong count has to end the test here.
  ASSERT_EQ(answers.size(), 5u) << nlohmann::json(out).dump();

  EXPECT_EQ(answers[0].at("value"), (nlohmann::json{{"path", foc.string()},
                                                    {"is_steam", false},
                                                    {"exe_name", "TFOC.exe"},
                                                    {"requires_confirmation", true}}));
  EXPECT_EQ(answers[1].at("value"), (nlohmann::json{{"path", foc.string()},
                                                    {"is_steam", false},
                                                    {"exe_name", nullptr},
                                                    {"requires_confirmation", false}}));
  // The picked folder was GRID/Binaries, yet the answer names its parent, the game's root.
  EXPECT_EQ(answers[2].at("value").at("path"), (games / "GRID").string());
  EXPECT_TRUE(answers[3].at("value").is_null());  // nothing registered in the empty prefix
  std::vector<std::string> installed;
  for (const auto& g : answers[4].at("value")) {
    if (g.at("installed") == true) installed.push_back(g.at("id"));
  }
  EXPECT_EQ(installed, (std::vector<std::string>{"transformers_fall_of_cybertron", "grid"}));
  // Only the confirmed save ran the package check.
  EXPECT_EQ(notes,
            (std::vector<nlohmann::json>{
                {{"level", "success"}, {"message", "All transgame files verified successfully"}}}));

  // The runner has exited by now, because pclose waits for it, so the database holds its final
  // state.
  auto db = kv_launcher_lib::db::Database::open((home / "config" / "kv" / "launcher.db").string());
  ASSERT_TRUE(db);
  auto row = db->get_game_entry("transformers_fall_of_cybertron");
  ASSERT_TRUE(row && *row);
  EXPECT_EQ((*row)->local_path, foc.string());
  EXPECT_EQ((*row)->is_steam, false);
  // A confirmed but unsupported build is stored without a version.
  EXPECT_EQ((*row)->version, std::nullopt);
}
