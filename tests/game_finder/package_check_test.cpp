// The Fall of Cybertron package check and its notifications.
#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include "game_finder/package_check.hpp"
#include "support/game_fixtures.hpp"

using namespace kv_launcher_lib;
using namespace kv_test::game_library;
using kv_launcher_lib::base::Level;
using Notes = std::vector<std::pair<std::string, std::string>>;

namespace {

// Checks which packages the check reports as missing from TransGame/CookedPC, and what it tells
// the user and the log about them. Fixture folders are filled with empty files, as the tests here
// go by names and not by contents. find_missing_foc_files gives the bare lists of paths, while
// verify_foc_files turns the outcome into notifications and a translated result. The last test
// looks at the built-in lists themselves.
constexpr std::string_view FINDER = "kv_launcher_lib::game_finder";

// The order matters: messages and missing paths follow it.
game_finder::FocPackageLists lists() {
  return {{"Core.xxx", "Engine.xxx", "sp_shared.xxx"}, {"BL_LVL_MP.xxx", "mp_shared.xxx"}};
}

// Creates nothing for an empty list, not even the folder, so the first test makes the package
// folder itself.
void put(const fs::path& pkg, const std::vector<std::string>& names) {
  for (const auto& n : names) write_file(pkg / n);
}

}  // namespace

TEST(FocFileCheck, OutcomesAndNotifications) {
  const std::string failed = "File verification failed";
  const std::string maps_warning = "Some multiplayer maps are missing";
  struct Case {
    const char* name;
    std::vector<std::string> present;
    // Pairs of kind and text, in the order in which they are sent.
    Notes notes;
    // True only when nothing is missing. Missing maps alone bring just a warning, but the check
    // still fails.
    bool ok;
  };
  const Case cases[] = {
      {"nothing",
       {},
       {{"error",
         "Your FOC copy is missing some necessary files: Core.xxx, Engine.xxx, sp_shared.xxx"},
        {"warning", maps_warning}},
       false},
      {"maps only missing",
       {"Core.xxx", "Engine.xxx", "sp_shared.xxx"},
       {{"warning", maps_warning}},
       false},
      {"core partly missing",
       {"Engine.xxx", "BL_LVL_MP.xxx", "mp_shared.xxx"},
       {{"error", "Your FOC copy is missing some necessary files: Core.xxx, sp_shared.xxx"}},
       false},
      {"all there",
       {"Core.xxx", "Engine.xxx", "sp_shared.xxx", "BL_LVL_MP.xxx", "mp_shared.xxx"},
       {{"success", "All transgame files verified successfully"}},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kv_test::TempDir dir;
    fs::create_directories(dir / "TransGame" / "CookedPC");
    put(dir / "TransGame" / "CookedPC", c.present);
    kv_test::TestAppHandle app;
    LogCapture logs;
    auto r = game_finder::verify_foc_files(app.notifier(), app.translations(), dir.path(), lists());
    EXPECT_EQ(r.has_value(), c.ok);
    // The result has the same text whichever files are missing; the notifications carry the
    // difference.
    if (!c.ok) {
      EXPECT_EQ(r.error(), failed);
    }
    EXPECT_EQ(notifications(app), c.notes);
    // Success leaves one debug line, a failure none.
    EXPECT_EQ(logs.messages(Level::Debug, FINDER).size(), c.ok ? 1u : 0u);
    // Every row has at least one note, and the core error comes first when there is one. For "maps
    // only missing" the first note is a warning, so no error line is expected in the log.
    bool core_missing = !c.ok && c.notes.front().first == "error";
    EXPECT_EQ(logs.messages(Level::Error, FINDER).size(), core_missing ? 1u : 0u);
  }
}

TEST(FocFileCheck, BinariesFolderAndLetterCase) {
  kv_test::TempDir dir;
  // Folders and packages in other letter case count as present, as on the game's own file system.
  put(dir / "transgame" / "COOKEDPC",
      {"CORE.XXX", "engine.xxx", "sp_shared.xxx", "BL_LVL_MP.xxx", "MP_SHARED.xxx"});
  fs::create_directories(dir / "BiNaRiEs");
  // The root, its Binaries folder and the same with a trailing separator must all lead to the same
  // packages.
  for (fs::path given : {dir.path(), dir / "BiNaRiEs", dir / "BiNaRiEs/"}) {
    auto missing = game_finder::find_missing_foc_files(given, lists());
    EXPECT_TRUE(missing.core.empty()) << given;
    EXPECT_TRUE(missing.maps.empty()) << given;
  }
  // Missing entries are full paths in list order; a folder with a package's name counts as present.
  kv_test::TempDir other;
  // Makes a folder, not a file, named Engine.xxx, so only Core.xxx and sp_shared.xxx are left as
  // missing.
  fs::create_directories(other / "TransGame" / "CookedPC" / "Engine.xxx");
  auto missing = game_finder::find_missing_foc_files(other.path(), lists());
  EXPECT_EQ(missing.core,
            (std::vector<fs::path>{other / "TransGame" / "CookedPC" / "Core.xxx",
                                   other / "TransGame" / "CookedPC" / "sp_shared.xxx"}));
  EXPECT_EQ(missing.maps.size(), 2u);
}

TEST(FocFileCheck, TranslatedTextsButEnglishCoreMessage) {
  kv_test::TempDir dir;
  kv_test::TestAppHandle app("de");
  auto r = game_finder::verify_foc_files(app.notifier(), app.translations(), dir.path(), lists());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Dateiüberprüfung fehlgeschlagen");
  auto notes = notifications(app);
  ASSERT_EQ(notes.size(), 2u);
  // The message about core files stays English under "de", while the result and the maps warning
  // are translated.
  EXPECT_TRUE(notes[0].second.starts_with("Your FOC copy is missing some necessary files: "));
  EXPECT_EQ(notes[1].second, "Einige Mehrspielerkarten fehlen");

  // A locale without its own texts uses the built-in English ones.
  kv_test::TestAppHandle pt("pt");
  // Fills the folder that was bare for the German check, so this run succeeds.
  put(dir / "TransGame" / "CookedPC",
      {"Core.xxx", "Engine.xxx", "sp_shared.xxx", "BL_LVL_MP.xxx", "mp_shared.xxx"});
  ASSERT_TRUE(game_finder::verify_foc_files(pt.notifier(), pt.translations(), dir.path(), lists()));
  // The wording differs from "All transgame files verified successfully" in the first test, which
  // shows that the text comes from another source than that of the default handle.
  EXPECT_EQ(notifications(pt), (Notes{{"success", "All game files verified successfully"}}));
}

TEST(FocFileCheck, ShippedListsKeepTheirShape) {
  const auto& l = game_finder::builtin_validation_lists().foc_packages;
  ASSERT_EQ(l.maps.size(), 102u);
  EXPECT_EQ(l.maps.front(), "BL_LVL_MP.xxx");
  EXPECT_EQ(l.maps.back(), "ESC_Temple_BASE_m_LOC_int.xxx");
  ASSERT_FALSE(l.core.empty());
  // An upper limit only, whereas the number of maps above is exact.
  EXPECT_LE(l.core.size(), 2398u);
  EXPECT_EQ(l.core.front(), "AAA_RS_ENV_01_p.xxx");
  EXPECT_EQ(l.core.back(), "WL_WPN_SHIELD.xxx");
  // The cast to unsigned char is needed because std::toupper is undefined for negative values
  // other than EOF.
  auto upper = [](std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  // Sorted without regard to letter case. Folding to upper case puts "_" after the letters, so
  // "AB" comes before "A_"; folding to lower case would reverse them.
  EXPECT_TRUE(std::is_sorted(
      l.core.begin(), l.core.end(),
      [&](const std::string& a, const std::string& b) { return upper(a) < upper(b); }));
  // Shared by both loops, so a name that stands in both lists fails just like one repeated within
  // a list.
  std::set<std::string> seen;
  for (const auto& n : l.core) EXPECT_TRUE(seen.insert(n).second && n.ends_with(".xxx")) << n;
  for (const auto& n : l.maps) EXPECT_TRUE(seen.insert(n).second && n.ends_with(".xxx")) << n;
}
