// Game list, favourites, starting games and the install-folder commands over a
// real database.
#include <unistd.h>

#include <cstdio>

#include <algorithm>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "base/logging.hpp"
#include "launcher/commands/games.hpp"
#include "platform/log_file.hpp"
#include "platform/process.hpp"
#include "support/fake_wine.hpp"
#include "support/game_fixtures.hpp"
#include "support/raw_sql.hpp"
#include "support/scoped_env.hpp"

using namespace kv_launcher_lib;
using namespace kv_test::game_library;
namespace games = kv_launcher_lib::launcher::commands::games;
using kv_launcher_lib::base::Level;

namespace {

constexpr std::string_view GAMES = "kv_launcher_lib::launcher::commands::games";

db::GameRecord row(catalogue::KnownTitle t, std::optional<std::string> path,
                   std::optional<std::string> version = {},
                   std::optional<std::string> banner = {}) {
  // The `false` is the Steam flag; rows made here are never marked as Steam installs.
  return {t, std::move(banner), std::nullopt, std::move(path), false, std::move(version)};
}

std::optional<db::GameRecord> stored(StateFixture& f, catalogue::KnownTitle t) {
  auto db = f.state->database->lock();
  // An empty result means the title has no row; a database error throws instead.
  return db->get_game_entry(std::string(catalogue::title_slug(t))).value();
}

void save(StateFixture& f, const db::GameRecord& r) {
  auto db = f.state->database->lock();
  ASSERT_TRUE(db->save_game_entry(r));
}

std::vector<std::string> ids(const nlohmann::ordered_json& list) {
  std::vector<std::string> out;
  // at() throws if an entry has no id, so a malformed list can't slip through as a shorter one.
  for (const auto& g : list) out.push_back(g.at("id").get<std::string>());
  return out;
}

// Waits for a file that a started process writes.
std::string wait_for_file(const fs::path& p) {
  // Gives up after 200 waits of 25 ms, about 5 seconds. It then reads anyway, and the caller's
  // comparison reports the failure.
  for (int i = 0; i < 200 && !fs::exists(p); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  // The file exists as soon as the process opens it, which may be before its text is written, so
  // allow a moment more.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return read_file(p);
}

}  // namespace

TEST(GameList, EmptyDatabaseListsTheEightTitlesInOrder) {
  StateFixture f;
  auto list = games::list_games(f.app_state());
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(ids(*list),
            (std::vector<std::string>{
                "tom_clancys_ghost_recon_future_soldier", "transformers_fall_of_cybertron",
                "transformers_war_for_cybertron", "grid", "guitar_hero_3",
                "transformers_revenge_of_the_fallen", "singularity", "need_for_speed_carbon"}));
  // What isn't known is sent as null and not left out, so each key is present even for a title
  // without a row.
  EXPECT_EQ(list->at(3), (nlohmann::ordered_json{{"id", "grid"},
                                                 {"name", "GRID"},
                                                 {"bannerUrl", nullptr},
                                                 {"logoUrl", nullptr},
                                                 {"localPath", nullptr},
                                                 {"version", nullptr},
                                                 {"latestVersion", nullptr},
                                                 {"installed", false},
                                                 {"favorite", false}}));
}

TEST(GameList, FavouritesFirstAndManifestVersions) {
  StateFixture f;
  {
    auto db = f.state->database->lock();
    // A stored text that is no listed slug changes nothing.
    ASSERT_TRUE(db->save_favorite_games({"grid", "tom_clancys_endwar", "Grid", "singularity"}));
  }
  save(f, row(catalogue::KnownTitle::Singularity, "/games/sing", std::nullopt,
              "https://x/banner.png"));
  f.state->manifest[catalogue::KnownTitle::Singularity] = launcher_api_client::GameEntry{
      "singularity", {}, {}, launcher_api_client::UpdateData{"1.2", "u", "s", {}, "d"}};
  // A manifest entry without update data, so the latest version must stay null even though the
  // title is in the manifest.
  f.state->manifest[catalogue::KnownTitle::Grid] =
      launcher_api_client::GameEntry{"grid", {}, {}, std::nullopt};

  LogCapture logs;
  auto list = games::list_games(f.app_state());
  ASSERT_TRUE(list);
  // The two favourites move to the front, and the other six keep the order they have in an empty
  // database.
  EXPECT_EQ(ids(*list),
            (std::vector<std::string>{
                "grid", "singularity", "tom_clancys_ghost_recon_future_soldier",
                "transformers_fall_of_cybertron", "transformers_war_for_cybertron", "guitar_hero_3",
                "transformers_revenge_of_the_fallen", "need_for_speed_carbon"}));
  const auto& sing = list->at(1);
  EXPECT_EQ(sing.at("installed"), true);
  EXPECT_EQ(sing.at("favorite"), true);
  EXPECT_EQ(sing.at("localPath"), "/games/sing");
  EXPECT_EQ(sing.at("bannerUrl"), "https://x/banner.png");
  // The installed version comes from the row and the latest one from the manifest; neither fills
  // in for the other.
  EXPECT_TRUE(sing.at("version").is_null());
  EXPECT_EQ(sing.at("latestVersion"), "1.2");
  EXPECT_TRUE(list->at(0).at("latestVersion").is_null());
  EXPECT_EQ(list->at(2).at("favorite"), false);

  auto debug = logs.messages(Level::Debug, GAMES);
  ASSERT_EQ(debug.size(), 2u);
  EXPECT_EQ(debug[0], "Got list_games");
  // The second record prints the finished list, after sorting and merging, with missing values as
  // None and present ones as Some.
  EXPECT_TRUE(debug[1].starts_with(
      "List of games to show: [GameInfo { id: \"grid\", name: \"GRID\", banner_url: None,"))
      << debug[1];
  EXPECT_NE(debug[1].find(
                "local_path: Some(\"/games/sing\"), version: None, latest_version: Some(\"1.2\"), "
                "installed: true, favorite: true }"),
            std::string::npos);
}

TEST(GameList, AnUnreadableRowListsTheTitleAsNotInstalled) {
  StateFixture f;
  save(f, row(catalogue::KnownTitle::Grid, "/games/grid"));
  // A text in the flag column makes this one row unreadable. The list as a whole must still
  // succeed, and it falls back to showing the title without its folder.
  ASSERT_NO_FATAL_FAILURE(
      kv_test::raw_exec(f.db_path(), "UPDATE games SET is_steam = 'yes' WHERE name = 'grid'"));
  auto list = games::list_games(f.app_state());
  ASSERT_TRUE(list);
  EXPECT_EQ(list->at(3).at("installed"), false);
  EXPECT_TRUE(list->at(3).at("localPath").is_null());
}

TEST(Favourites, SetAndToggleStoreTheGivenState) {
  StateFixture f;
  LogCapture logs;
  // The request is logged before the id is checked, so even a refused call leaves its record.
  EXPECT_EQ(games::set_game_favorite(f.app_state(), "Grid", true).error(), "Invalid game id");
  EXPECT_TRUE(logs.contains("Got set_game_favorite for 'Grid' => true"));

  auto favourites = [&] { return f.state->database->lock()->get_favorite_games().value(); };
  // Removing a title that was never a favourite succeeds and changes nothing.
  EXPECT_TRUE(games::toggle_game_favorite(f.app_state(), "grid", false)->is_null());
  EXPECT_TRUE(favourites().empty());
  // Despite its name this stores the state it is given: passing true twice leaves "grid" a
  // favourite, listed once.
  EXPECT_TRUE(games::toggle_game_favorite(f.app_state(), "grid", true));
  EXPECT_TRUE(games::toggle_game_favorite(f.app_state(), "grid", true));
  EXPECT_TRUE(games::set_game_favorite(f.app_state(), "singularity", true));
  EXPECT_EQ(favourites(), (std::vector<std::string>{"grid", "singularity"}));
  EXPECT_TRUE(games::set_game_favorite(f.app_state(), "grid", false));
  EXPECT_EQ(favourites(), (std::vector<std::string>{"singularity"}));
  EXPECT_TRUE(logs.contains("Got set_game_favorite for 'grid' => false"));
}

TEST(StartGame, FailuresInOrder) {
  StateFixture f;
  kv_test::TempDir games_dir;
  fs::create_directories(games_dir / "empty");
  // The rows stand for successive stages: one without a folder, one whose folder is gone, and one
  // whose folder is empty. "need_for_speed_carbon" gets no row at all.
  save(f, row(catalogue::KnownTitle::Singularity, std::nullopt));
  save(f, row(catalogue::KnownTitle::Grid, (games_dir / "gone").string()));
  save(f, row(catalogue::KnownTitle::GuitarHero3, (games_dir / "empty").string()));
  struct Case {
    std::string id;
    std::string text;
  };
  // A missing folder and an empty one give the same text, since both lack the executable.
  const Case cases[] = {
      {"GRID", "Invalid game id"},
      {"need_for_speed_carbon", "Game not found in DB"},
      {"singularity", "Game not installed"},
      {"grid", "Executable missing"},
      {"guitar_hero_3", "Executable missing"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(games::start_game(f.app_state(), c.id).error(), c.text) << c.id;
}

TEST(StartGame, StartsWindowsExecutablesThroughWineInTheInstallFolder) {
  StateFixture f;
  kv_test::TempDir tools;
  kv_test::TempDir install;
  kv_test::TempDir logs;
  base::start({logs.path(), "kv-launcher", false, platform::open_log_file});
  // Stops logging even when an assertion leaves the test early. It is declared after the temporary
  // log folder, so it runs before that folder is removed.
  struct StopLogging {
    ~StopLogging() { base::stop(); }
  } stop_logging;
  // A stand-in for wine that records its arguments, working folder, process
  // and session, and talks on both output streams as Wine does.
  write_file(tools / "wine",
             "#!/bin/sh\n"
             "echo 'Application could not be started'\n"
             "echo 'fixme:stderr line' >&2\n"
             "set -- \"$@\" \"$(cut -d' ' -f6 /proc/$$/stat)\"\n"
             "echo \"$(pwd -P)|$#|$1|$$|$2\" >> \"$KV_TEST_OUT\"\n");
  // The script has to be executable to be run from PATH. It appends its session id, field 6 of
  // /proc/PID/stat, to its arguments, so a count of 2 in its output means the launcher passed
  // exactly one.
  fs::permissions(tools / "wine", fs::perms::owner_all);
  // The tools folder comes first so that the script wins over an installed Wine; the system
  // folders are still needed for the shell and for cut.
  kv_test::ScopedEnv path("PATH", tools.path().string() + ":/usr/bin:/bin");
  kv_test::ScopedEnv out("KV_TEST_OUT", (tools / "out").string());
  // 0x14C is the PE machine value for 32-bit x86, which matters for the Wine check further down.
  write_file(install / "binaries" / "EndWar.exe", kv_test::pe_image(0x14C));
  save(f, row(catalogue::KnownTitle::TomClancysEndwar, install.path().string()));

  // The second run shows that the game's log starts afresh; appended output would appear twice.
  for (int run = 0; run < 2; ++run) {
    // The script appends to this file and the wait below stops as soon as it exists, so a leftover
    // from the first run would be read in place of the new line.
    fs::remove(tools / "out");
    auto r = games::start_game(f.app_state(), "tom_clancys_endwar");
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->is_null());
    // In the install folder, the one argument, in a session of its own.
    std::string line = wait_for_file(tools / "out");
    // The folder is made canonical because the script prints it with pwd -P, which resolves links.
    // The executable is compared as the launcher passes it.
    std::string expected = fs::canonical(install.path()).string() + "|2|" +
                           (install / "binaries" / "EndWar.exe").string() + "|";
    ASSERT_TRUE(line.starts_with(expected)) << line;
    // Keeps the process and session ids and drops the final newline: a rest of "812|812" plus
    // newline becomes "812|812".
    std::string ids = line.substr(expected.size(), line.size() - expected.size() - 1);
    std::string pid = ids.substr(0, ids.find('|'));
    // Equal ids mean that the process leads its own session.
    EXPECT_EQ(ids, pid + "|" + pid);
    EXPECT_NE(std::to_string(::getsid(0)), pid);
    // Both output streams in the game's own log, the last start's only.
    EXPECT_EQ(wait_for_file(logs / "tom_clancys_endwar.log"),
              "Application could not be started\nfixme:stderr line\n");
  }

  // No 32-bit support in this Wine: Debian's wrapper with its 64-bit loader only.
  write_file(tools / "lib/wine/wine64", kv_test::elf_header(64));
  fs::create_directories(tools / "bin");
  // The wrapper now sits in bin beside lib, the layout in which the 64-bit loader just written is
  // taken into account.
  fs::rename(tools / "wine", tools / "bin/wine");
  kv_test::ScopedEnv debian_path("PATH", (tools / "bin").string() + ":/usr/bin:/bin");
  // Cleared so that the check after the 64-bit start can't be met by output from an earlier run.
  fs::remove(tools / "out");
  // The executable is still the 32-bit one, so the start is refused with advice instead of handing
  // the game to a Wine that can't run it.
  EXPECT_EQ(games::start_game(f.app_state(), "tom_clancys_endwar").error(),
            "Failed to launch game: the game is a 32-bit Windows program and the installed Wine "
            "has no 32-bit support; install Wine's 32-bit packages");
  // A 64-bit game starts with it.
  write_file(install / "binaries" / "EndWar.exe", kv_test::pe_image(0x8664));
  // Same path and same Wine; only the machine value in the executable has changed.
  ASSERT_TRUE(games::start_game(f.app_state(), "tom_clancys_endwar"));
  EXPECT_FALSE(wait_for_file(tools / "out").empty());

  struct Case {
    std::optional<std::string> path;
    std::optional<std::string> prefix;
    std::string text;
  };
  // The first case searches a folder that doesn't exist, and leaves out the system folders so that
  // a Wine installed on the machine isn't found. The second keeps the working Wine and fails on
  // the prefix alone.
  const Case failures[] = {
      {(tools / "nothing").string(), std::nullopt,
       "Failed to launch game: Wine is not installed or not on PATH"},
      {std::nullopt, "relative/prefix",
       "Failed to launch game: WINEPREFIX must be an absolute path; Wine does not run with a "
       "relative one"},
  };
  for (const auto& c : failures) {
    // A case without its own path uses the folder with the working wrapper.
    kv_test::ScopedEnv p("PATH", c.path.value_or((tools / "bin").string()));
    kv_test::ScopedEnv prefix("WINEPREFIX", c.prefix);
    EXPECT_EQ(games::start_game(f.app_state(), "tom_clancys_endwar").error(), c.text);
  }
}

TEST(StartGame, StartedProcessesAreReaped) {
  kv_test::TempDir dir;
  // Writes its working folder to a file named after itself, here "game.out", so the result lands
  // beside the script and not in the folder it was started in.
  write_file(dir / "game", "#!/bin/sh\npwd -P > \"$0.out\"\n");
  fs::permissions(dir / "game", fs::perms::owner_all);
  fs::create_directories(dir / "work");
  ASSERT_TRUE(platform::start_detached(dir / "game", dir / "work", std::nullopt));
  EXPECT_EQ(wait_for_file(dir / "game.out"), fs::canonical(dir / "work").string() + "\n");

  // No child of this process is left as a zombie once the game has ended.
  auto zombies = [] {
    int count = 0;
    for (const auto& e : fs::directory_iterator("/proc")) {
      const std::string name = e.path().filename().string();
      // Only entries made up entirely of digits are processes.
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::string stat = read_file(e.path() / "stat");
      // The program name stands in parentheses and may itself contain spaces or a closing one, so
      // parsing starts after the last. From "12 (a) b) Z 7" this reads state Z and parent 7.
      auto close = stat.rfind(')');
      // Skips an entry without usable text, as can happen when a process ends between the listing
      // and the read.
      if (close == std::string::npos) continue;
      char state = 0;
      int ppid = 0;
      if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 &&
          ppid == ::getpid() && state == 'Z') {
        ++count;
      }
    }
    return count;
  };
  int left = 1;
  // The exit is collected some time after the file appears, so allow up to 100 waits of 20 ms,
  // about 2 seconds. The variable keeps the last count for the check below.
  for (int i = 0; i < 100 && (left = zombies()) > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(left, 0);

  // A missing program and a missing working folder are both reported to the caller by
  // start_detached itself, not lost in the started process.
  EXPECT_EQ(platform::start_detached(dir / "missing", dir / "work", std::nullopt).error().value(),
            ENOENT);
  EXPECT_EQ(platform::start_detached(dir / "game", dir / "no-folder", std::nullopt).error().value(),
            ENOENT);
}

TEST(InstallFolder, SetSavesTheRootAndClearsTheRestOfTheRow) {
  StateFixture f;
  kv_test::TempDir dir;
  write_file(dir / "GRID" / "Binaries" / "Grid.exe");
  // The earlier row has a version and a banner, so the test can tell whether saving a new folder
  // clears them.
  save(f, row(catalogue::KnownTitle::Grid, "/old", "1.0", "https://x/banner"));

  LogCapture logs;
  // The subfolder holding the executable is chosen, but the game's root above it must be saved.
  std::string chosen = (dir / "GRID" / "Binaries").string();
  // Leaving the flag out and passing false must give the same result.
  for (std::optional<bool> flag : {std::optional<bool>{}, std::optional<bool>{false}}) {
    auto r = games::set_game_install_dir(f.app, f.app_state(), "grid", chosen, flag);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, (nlohmann::ordered_json{{"path", (dir / "GRID").string()},
                                          {"is_steam", false},
                                          {"exe_name", nullptr},
                                          {"requires_confirmation", false}}));
  }
  // The row is replaced as a whole: the old version and banner belonged to the previous folder and
  // don't carry over.
  auto saved = stored(f, catalogue::KnownTitle::Grid);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->local_path, (dir / "GRID").string());
  EXPECT_EQ(saved->is_steam, false);
  EXPECT_EQ(saved->banner_url, std::nullopt);
  EXPECT_EQ(saved->version, std::nullopt);
  // The log shows the folder as requested, twice each.
  auto infos = logs.messages(Level::Info, GAMES);
  EXPECT_EQ(std::count(infos.begin(), infos.end(), "Saving install dir for 'grid' => " + chosen),
            2);
  EXPECT_EQ(std::count(infos.begin(), infos.end(), "Saved install dir for 'grid' => " + chosen), 2);
}

TEST(InstallFolder, UnsupportedBuildsAskBeforeAnythingIsSaved) {
  StateFixture f;
  kv_test::TempDir dir;
  // The content matches no supported build, so the game is found but needs the user's consent.
  write_file(dir / "WFC" / "Binaries" / "TWFC.exe", "some build");
  save(f, row(catalogue::KnownTitle::TransformersWarForCybertron, "/earlier"));

  LogCapture logs;
  auto ask = games::set_game_install_dir(f.app, f.app_state(), "transformers_war_for_cybertron",
                                         (dir / "WFC").string(), std::nullopt);
  ASSERT_TRUE(ask);
  EXPECT_EQ(ask->at("requires_confirmation"), true);
  EXPECT_EQ(ask->at("exe_name"), "TWFC.exe");
  // Until the question is answered the earlier folder must stay in place.
  EXPECT_EQ(stored(f, catalogue::KnownTitle::TransformersWarForCybertron)->local_path, "/earlier");
  // A completed save writes two records at this level, so a single one shows that it stopped
  // halfway.
  EXPECT_EQ(logs.messages(Level::Info, GAMES).size(), 1u);

  // The page sends back the path from the first answer together with the consent, and this time
  // the row is written.
  auto yes = games::set_game_install_dir(f.app, f.app_state(), "transformers_war_for_cybertron",
                                         ask->at("path").get<std::string>(), true);
  ASSERT_TRUE(yes);
  EXPECT_EQ(yes->at("requires_confirmation"), false);
  EXPECT_TRUE(yes->at("exe_name").is_null());
  EXPECT_EQ(stored(f, catalogue::KnownTitle::TransformersWarForCybertron)->local_path,
            (dir / "WFC").string());
}

TEST(InstallFolder, FallOfCybertronAllowedRunsThePackageCheck) {
  StateFixture f;
  kv_test::TempDir dir;
  write_file(dir / "FOC" / "Binaries" / "TFOC.exe");
  // Taking the names from the built-in lists keeps the test in step with them when packages are
  // added or removed.
  const auto& shipped = game_finder::builtin_validation_lists().foc_packages;
  for (const auto& n : shipped.core) write_file(dir / "FOC" / "TransGame" / "CookedPC" / n);
  for (const auto& n : shipped.maps) write_file(dir / "FOC" / "TransGame" / "CookedPC" / n);

  // Passing true skips the question about the build, and for this title the package check runs as
  // part of the same call.
  auto r = games::set_game_install_dir(f.app, f.app_state(), "transformers_fall_of_cybertron",
                                       (dir / "FOC").string(), true);
  ASSERT_TRUE(r) << r.error();
  // The whole list is compared, so exactly one notification may have gone out.
  EXPECT_EQ(notifications(*f.app), (std::vector<std::pair<std::string, std::string>>{
                                       {"success", "All transgame files verified successfully"}}));
  EXPECT_EQ(stored(f, catalogue::KnownTitle::TransformersFallOfCybertron)->local_path,
            (dir / "FOC").string());
}

TEST(InstallFolder, RefusalsLeaveTheDatabaseAlone) {
  StateFixture f;
  kv_test::TempDir dir;
  write_file(dir / "EndWar" / "EndWar.exe");
  write_file(dir / "a-file");
  LogCapture logs;

  // A misspelt, a wrongly cased and an empty id are refused by all three commands before anything
  // is logged.
  for (const char* bad : {"gird", "GRID", ""}) {
    EXPECT_EQ(
        games::set_game_install_dir(f.app, f.app_state(), bad, dir.path().string(), {}).error(),
        "Invalid game id");
    EXPECT_EQ(games::pick_game_install_dir(f.app, f.app_state(), bad).error(), "Invalid game id");
    EXPECT_EQ(games::auto_detect_game(f.app, bad).error(), "Invalid game id");
  }
  EXPECT_TRUE(logs.records().empty());

  struct Case {
    std::string id;
    fs::path path;
    std::string text;
  };
  // These ids are valid, so it is the folder that fails: an unsupported game, a path that is a
  // file, and a path that doesn't exist.
  const Case cases[] = {
      {"tom_clancys_endwar", dir / "EndWar", "Game is not supported."},
      {"grid", dir / "a-file", "The game path is inaccessible."},
      {"grid", dir / "missing", "The requested game could not be found."},
  };
  for (const auto& c : cases) {
    // Consent is given in each case, which shows that it covers unsupported builds and doesn't
    // override these refusals.
    EXPECT_EQ(
        games::set_game_install_dir(f.app, f.app_state(), c.id, c.path.string(), true).error(),
        c.text);
    EXPECT_TRUE(logs.contains("Install dir validation failed for '" + c.id + "' at '" +
                              c.path.string() + "': " + c.text));
  }
  EXPECT_FALSE(stored(f, catalogue::KnownTitle::TomClancysEndwar));
  EXPECT_FALSE(stored(f, catalogue::KnownTitle::Grid));
}

TEST(InstallFolder, DatabaseFailureIsReportedAndNothingClaimedSaved) {
  StateFixture f;
  kv_test::TempDir dir;
  write_file(dir / "Grid.exe");
  // The folder itself is valid, so the call gets past validation and fails at the write.
  ASSERT_NO_FATAL_FAILURE(kv_test::raw_exec(f.db_path(), "DROP TABLE games"));

  LogCapture logs;
  auto r = games::set_game_install_dir(f.app, f.app_state(), "grid", dir.path().string(), {});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("no such table"), std::string::npos) << r.error();
  EXPECT_TRUE(
      logs.contains("Persisting install dir failed for 'grid' at '" + dir.path().string() + "': "));
  // The success record must come after the write, or the log would claim a folder that was never
  // stored.
  EXPECT_FALSE(logs.contains("Saved install dir"));
}

TEST(InstallFolder, PickerAnswers) {
  StateFixture f;
  kv_test::TempDir dir;
  write_file(dir / "My Games" / "Singularity" / "Singularity.exe");
  LogCapture logs;

  f.app->script_pick(std::nullopt);
  EXPECT_EQ(games::pick_game_install_dir(f.app, f.app_state(), "singularity").error(),
            "Folder picker canceled");
  // Cancelling is the user's choice and leaves no record.
  EXPECT_TRUE(logs.records().empty());

  // A remote scheme, a relative path, another host, and an escape that isn't hexadecimal: none of
  // them names a local folder.
  for (std::string bad :
       {"sftp://host/games", "relative/folder", "file://otherhost/games", "file:///a%zz"}) {
    f.app->script_pick(bad);
    EXPECT_EQ(games::pick_game_install_dir(f.app, f.app_state(), "singularity").error(),
              "Invalid folder path")
        << bad;
  }
  EXPECT_FALSE(stored(f, catalogue::KnownTitle::Singularity));

  // The picker may answer with a URI, so the %20 must be decoded to reach the folder with a space
  // in its name.
  std::string uri = "file://" + dir.path().string() + "/My%20Games/Singularity";
  f.app->script_pick(uri);
  auto r = games::pick_game_install_dir(f.app, f.app_state(), "singularity");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->at("path"), (dir / "My Games" / "Singularity").string());
  EXPECT_EQ(stored(f, catalogue::KnownTitle::Singularity)->local_path,
            (dir / "My Games" / "Singularity").string());

  // "localhost" counts as this machine, and a plain absolute path needs no scheme. An escaped zero
  // byte is refused, since it would cut the path short in system calls.
  EXPECT_EQ(games::local_folder_from_pick("file://localhost/x/y"), fs::path("/x/y"));
  EXPECT_EQ(games::local_folder_from_pick("/plain/path"), fs::path("/plain/path"));
  EXPECT_EQ(games::local_folder_from_pick("file:///a%00b"), std::nullopt);

  // A name that is not UTF-8 cannot be saved as it is on disk, so it is not saved at all.
  write_file(dir / "Sing\xE9" / "Singularity.exe");
  // %E9 decodes to a single byte that can't stand alone in UTF-8. The folder exists under that
  // name, so it is the encoding check that refuses it.
  f.app->script_pick("file://" + dir.path().string() + "/Sing%E9");
  r = games::pick_game_install_dir(f.app, f.app_state(), "singularity");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), games::INSTALL_DIR_NOT_UTF8);
  // The folder saved by the earlier pick must survive the refusal.
  EXPECT_EQ(stored(f, catalogue::KnownTitle::Singularity)->local_path,
            (dir / "My Games" / "Singularity").string());
}

TEST(ClearGameEntry, DeletesTheRowAndKeepsTheFavourite) {
  StateFixture f;
  save(f, row(catalogue::KnownTitle::Grid, "/games/grid"));
  // Favourites are stored apart from the game rows, so deleting the row must not touch them.
  ASSERT_TRUE(games::set_game_favorite(f.app_state(), "grid", true));

  EXPECT_EQ(games::clear_game_entry(f.app, f.app_state(), "grids").error(), "Invalid game id");
  EXPECT_TRUE(games::clear_game_entry(f.app, f.app_state(), "grid")->is_null());
  EXPECT_TRUE(
      games::clear_game_entry(f.app, f.app_state(), "singularity")->is_null());  // no row: no error
  EXPECT_FALSE(stored(f, catalogue::KnownTitle::Grid));
  EXPECT_EQ(f.state->database->lock()->get_favorite_games().value(),
            std::vector<std::string>{"grid"});

  // Makes the next call fail in the database, to compare its notification with the error it
  // returns.
  ASSERT_NO_FATAL_FAILURE(kv_test::raw_exec(f.db_path(), "DROP TABLE games"));
  auto failed = games::clear_game_entry(f.app, f.app_state(), "grid");
  ASSERT_FALSE(failed);

  auto notes = notifications(*f.app);
  // Four calls, four notifications, including the one for a title that had no row.
  ASSERT_EQ(notes.size(), 4u);
  EXPECT_EQ(notes[0], (std::pair<std::string, std::string>{"error", "Invalid game id"}));
  EXPECT_EQ(notes[1], (std::pair<std::string, std::string>{"success", "Game entry cleared"}));
  EXPECT_EQ(notes[2], (std::pair<std::string, std::string>{"success", "Game entry cleared"}));
  // The notification puts its own words before the database text, whereas the returned error is
  // the bare text. An invalid id, by contrast, is shown without a prefix.
  EXPECT_EQ(notes[3], (std::pair<std::string, std::string>{
                          "error", "Failed to clear game entry: " + failed.error()}));
}

TEST(FocFileCheckCommand, AnswersNullOrTheFailureText) {
  kv_test::TempDir dir;
  auto app = std::make_shared<kv_test::TestAppHandle>();
  auto r = games::verify_foc_files(app, (dir / "nowhere").string());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "File verification failed");
  // With the shipped lists every package named there is checked.
  const auto& shipped = game_finder::builtin_validation_lists().foc_packages;
  // Both the core and the map packages have to be present in this subfolder for the check to
  // succeed.
  for (const auto* list : {&shipped.core, &shipped.maps}) {
    for (const auto& name : *list) write_file(dir / "TransGame" / "CookedPC" / name);
  }
  auto ok = games::verify_foc_files(app, dir.path().string());
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_TRUE(ok->is_null());
}
