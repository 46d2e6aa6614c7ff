// The registry locations, read from a Wine prefix's machine hive.
#include <gtest/gtest.h>

#include "game_finder/game_finder.hpp"
#include "launcher/commands/games.hpp"
#include "platform/registry.hpp"
#include "support/fake_wine.hpp"
#include "support/game_fixtures.hpp"
#include "support/scoped_env.hpp"

using namespace kv_launcher_lib;
using namespace kv_test::game_library;
namespace games = kv_launcher_lib::launcher::commands::games;
using Kind = game_finder::GameFinderError::Kind;

namespace {

// A machine hive the way Wine writes it: escaped key names, quoted strings with
// backslash escapes, typed strings, a key that exists only through its subkeys.
constexpr const char* HIVE = R"(WINE REGISTRY Version 2
;; All keys relative to \\Machine

#arch=win64

[Software\\Wow6432Node\\Activision\\Transformers Fall of Cybertron] 1700000000
#time=1da1b2c3d4e5f60
"SPEXEPATH"="C:\\Games\\Fall \"of\" Cybertron\\Binaries\\TFOC.exe"

[Software\\Wow6432Node\\Activision\\TransformersWFC] 1700000000
"Other"="x"

[Software\\Wow6432Node\\Electronic Arts\\Need for Speed Carbon] 1700000000
"Install Dir"=str(2):"C:\\Program Files\\NFS Carbon\\"
"Multi"=str(7):"one\0two\0"
"Caf"="Caf\xe9\\x"
"Count"=dword:00000001
"Hexed"=hex(2):43,00,3a,00,5c,00,\
  41,00,00,00
@="default"
)";

struct Prefix {
  kv_test::TempDir dir;
  kv_test::ScopedEnv env{"WINEPREFIX", dir.path().string()};
  explicit Prefix(const std::string& hive = HIVE) { write_file(dir / "system.reg", hive); }
  fs::path drive_c() const { return fs::weakly_canonical(dir / "drive_c"); }
};

}  // namespace

TEST(Registry, ReadsValuesFromTheWineHive) {
  Prefix prefix;
  auto key = platform::open_local_machine_key(
      "SOFTWARE\\WOW6432Node\\Electronic Arts\\Need for Speed Carbon");
  ASSERT_TRUE(key);
  EXPECT_EQ(platform::read_string_value(*key, "install dir"), "C:\\Program Files\\NFS Carbon\\");
  EXPECT_EQ(platform::read_string_value(*key, "Multi"), "one\ntwo");
  EXPECT_EQ(platform::read_string_value(*key, "Caf"), "Caf\xC3\xA9\\x");
  EXPECT_EQ(platform::read_string_value(*key, "Hexed"), "C:\\A");
  EXPECT_EQ(platform::read_string_value(*key, ""), "default");
  EXPECT_EQ(platform::read_string_value(*key, "Count"), std::nullopt);
  EXPECT_EQ(platform::read_string_value(*key, "Missing"), std::nullopt);

  // A key that only its subkeys name exists; a name that merely starts the same does not.
  auto activision = platform::open_local_machine_key("software\\wow6432node\\ACTIVISION");
  ASSERT_TRUE(activision);
  EXPECT_TRUE(platform::open_subkey(*activision, "transformerswfc"));
  EXPECT_FALSE(platform::open_subkey(*activision, "Transformers"));
  EXPECT_FALSE(platform::open_local_machine_key("Software\\Wow6432Node\\Activ"));
}

TEST(Registry, WindowsPathsMapIntoTheDriveInAnyLetterCase) {
  Prefix prefix;
  fs::create_directories(prefix.drive_c() / "games" / "FOC");
  EXPECT_EQ(platform::path_from_registry("C:\\Games\\foc\\Binaries\\TFOC.exe"),
            prefix.drive_c() / "games" / "FOC" / "Binaries" / "TFOC.exe");
  EXPECT_EQ(platform::path_from_registry("c:/GAMES/Foc"), prefix.drive_c() / "games" / "FOC");
  EXPECT_EQ(platform::path_from_registry("/home/user/games"), fs::path("/home/user/games"));

  // Letters beyond ASCII match in either case too, as Wine opens them.
  const std::string folder = "Need for Speed\u2122 Carbon \u2013 \u00FCn\u00EFc\u00F8d\u00E9";
  fs::create_directories(prefix.drive_c() / "Spiele" / folder);
  EXPECT_EQ(platform::path_from_registry(
                "C:\\SPIELE\\NEED FOR SPEED\u2122 CARBON \u2013 \u00DCN\u00CFC\u00D8D\u00C9\\"),
            prefix.drive_c() / "Spiele" / folder);

  // A drive that dosdevices maps elsewhere follows that mapping.
  kv_test::TempDir elsewhere;
  fs::create_directories(prefix.dir / "dosdevices");
  fs::create_directory_symlink(elsewhere.path(), prefix.dir / "dosdevices" / "d:");
  fs::create_directories(elsewhere / "Steam");
  EXPECT_EQ(platform::path_from_registry("D:\\steam\\x"),
            fs::canonical(elsewhere.path()) / "Steam" / "x");
}

TEST(Registry, ARelativePrefixIsNoPrefix) {
  // Wine refuses to run with a relative WINEPREFIX, so nothing is read from one,
  // not even a hive that lies there relative to the current folder.
  kv_test::TempDir dir;
  write_file(dir / "pfx" / "system.reg", HIVE);
  fs::path old = fs::current_path();
  fs::current_path(dir.path());
  kv_test::ScopedEnv env("WINEPREFIX", "pfx");
  EXPECT_EQ(platform::wine_prefix_dir(), std::nullopt);
  EXPECT_FALSE(platform::open_local_machine_key("Software\\Wow6432Node\\Activision"));
  EXPECT_EQ(platform::path_from_registry("C:\\Games"), fs::path("C:\\Games"));
  fs::current_path(old);
}

TEST(Registry, AKeyOnlyTheRunningServerHoldsIsAskedOfWine) {
  // Just after an installer ran, its values live in the wineserver only.
  Prefix prefix("WINE REGISTRY Version 2\n");
  fs::create_directories(prefix.drive_c() / "Spiele" / "NFS");
  kv_test::TempDir tools;
  // Answers `reg query` for one key the way Wine's tool writes it.
  write_file(tools / "wine", R"(#!/bin/sh
printf "%s\n" "$*" >> "$KV_TEST_OUT"
if [ "$1 $2" = "reg query" ] &&
   [ "$3" = 'HKLM\Software\Wow6432Node\Electronic Arts\Need for Speed Carbon' ]; then
  printf '\r\nHKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\Electronic Arts\\Need for Speed Carbon\r\n'
  printf '    Install Dir    REG_SZ    C:\\Spiele\\NFS\\\r\n'
  printf '    Version    REG_DWORD    0x1\r\n'
  printf '    Path    REG_EXPAND_SZ    %%ProgramFiles%%    x\r\n'
  printf '    Empty    REG_SZ    \r\n\r\n'
  printf 'HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\Electronic Arts\\Need for Speed Carbon\\Sub\r\n'
  exit 0
fi
echo 'reg: Unable to find the specified registry key or value' >&2
exit 1
)");
  fs::permissions(tools / "wine", fs::perms::owner_all);
  kv_test::ScopedEnv path("PATH", tools.path().string() + ":/usr/bin:/bin");
  kv_test::ScopedEnv out("KV_TEST_OUT", (tools / "asked").string());
  const auto nfs = catalogue::KnownTitle::NeedForSpeedCarbon;
  const std::string not_found =
      "Registry key not found: Software\\Wow6432Node\\Electronic Arts\\Need for Speed Carbon";

  // No server, or one that crashed: the file's answer stands and Wine is not asked.
  EXPECT_EQ(game_finder::find_install_in_registry(nfs).error().text(), not_found);
  {
    kv_test::FakeWineserver crashed(prefix.dir.path(), false);
    EXPECT_EQ(game_finder::find_install_in_registry(nfs).error().text(), not_found);
  }
  EXPECT_FALSE(fs::exists(tools / "asked"));

  kv_test::FakeWineserver server(prefix.dir.path(), true);
  auto found = game_finder::find_install_in_registry(nfs);
  ASSERT_TRUE(found) << found.error().text();
  EXPECT_EQ(*found, prefix.drive_c() / "Spiele" / "NFS");
  EXPECT_EQ(read_file(tools / "asked"),
            "reg query HKLM\\Software\\Wow6432Node\\Electronic Arts\\Need for Speed Carbon\n");

  auto key = platform::open_local_machine_key(
      "Software\\Wow6432Node\\Electronic Arts\\Need for Speed Carbon");
  ASSERT_TRUE(key);
  EXPECT_EQ(platform::read_string_value(*key, "install dir"), "C:\\Spiele\\NFS\\");
  EXPECT_EQ(platform::read_string_value(*key, "Path"), "%ProgramFiles%    x");
  EXPECT_EQ(platform::read_string_value(*key, "Empty"), "");
  EXPECT_EQ(platform::read_string_value(*key, "Version"), std::nullopt);
  EXPECT_FALSE(platform::open_subkey(*key, "Sub2"));

  // A key that Wine does not know either is still not found.
  EXPECT_EQ(
      game_finder::find_install_in_registry(catalogue::KnownTitle::TransformersFallOfCybertron)
          .error()
          .text(),
      "Registry key not found: SOFTWARE\\WOW6432Node\\Activision");
}

TEST(Registry, InstallLocationsPerTitle) {
  Prefix prefix;
  fs::create_directories(prefix.drive_c() / "Games" / "Fall \"of\" Cybertron" / "Binaries");

  auto foc =
      game_finder::find_install_in_registry(catalogue::KnownTitle::TransformersFallOfCybertron);
  ASSERT_TRUE(foc) << foc.error().text();
  EXPECT_EQ(*foc, prefix.drive_c() / "Games" / "Fall \"of\" Cybertron" / "Binaries");

  auto nfs = game_finder::find_install_in_registry(catalogue::KnownTitle::NeedForSpeedCarbon);
  ASSERT_TRUE(nfs);
  EXPECT_EQ(*nfs, prefix.drive_c() / "Program Files" / "NFS Carbon");

  struct Case {
    catalogue::KnownTitle title;
    std::string text;
  };
  const Case failures[] = {
      {catalogue::KnownTitle::TransformersWarForCybertron, "Registry value not found: EXEString"},
      {catalogue::KnownTitle::Grid, "Game is not supported."},
      {catalogue::KnownTitle::TomClancysEndwar, "Game is not supported."},
  };
  for (const auto& c : failures) {
    auto r = game_finder::find_install_in_registry(c.title);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.text);
  }

  Prefix without_subkey("[Software\\\\Wow6432Node\\\\Activision\\\\Other] 1\n\"a\"=\"b\"\n");
  EXPECT_EQ(
      game_finder::find_install_in_registry(catalogue::KnownTitle::TransformersWarForCybertron)
          .error()
          .text(),
      "Registry key not found: TransformersWFC");
  Prefix empty("WINE REGISTRY Version 2\n");
  EXPECT_EQ(
      game_finder::find_install_in_registry(catalogue::KnownTitle::TransformersFallOfCybertron)
          .error()
          .text(),
      "Registry key not found: SOFTWARE\\WOW6432Node\\Activision");
  EXPECT_EQ(
      game_finder::find_install_in_registry(catalogue::KnownTitle::NeedForSpeedCarbon)
          .error()
          .text(),
      "Registry key not found: Software\\Wow6432Node\\Electronic Arts\\Need for Speed Carbon");
}

TEST(AutoDetect, AnswersPerOutcome) {
  Prefix prefix;
  auto app = std::make_shared<kv_test::TestAppHandle>();
  LogCapture logs;

  // Nothing found: null, with the None line.
  auto grid = games::auto_detect_game(app, "grid");
  ASSERT_TRUE(grid);
  EXPECT_TRUE(grid->is_null());
  EXPECT_TRUE(logs.contains("Auto-detect for 'grid' => None"));
  EXPECT_TRUE(games::auto_detect_game(app, "tom_clancys_endwar")->is_null());
  EXPECT_TRUE(games::auto_detect_game(app, "transformers_war_for_cybertron")->is_null());
  EXPECT_EQ(games::auto_detect_game(app, "Grid").error(), "Invalid game id");

  // The registry's folder does not exist yet: GameNotFound, also null.
  EXPECT_TRUE(games::auto_detect_game(app, "transformers_fall_of_cybertron")->is_null());

  // Found and an unlisted build: a proposal that asks for confirmation, nothing saved anywhere.
  write_file(prefix.drive_c() / "Games" / "Fall \"of\" Cybertron" / "Binaries" / "TFOC.exe");
  auto foc = games::auto_detect_game(app, "transformers_fall_of_cybertron");
  ASSERT_TRUE(foc) << foc.error();
  fs::path root = prefix.drive_c() / "Games" / "Fall \"of\" Cybertron";
  EXPECT_EQ(*foc, (nlohmann::ordered_json{{"path", root.string()},
                                          {"is_steam", false},
                                          {"exe_name", "TFOC.exe"},
                                          {"requires_confirmation", true}}));
  EXPECT_TRUE(logs.contains("Auto-detect for 'transformers_fall_of_cybertron' => Some((\"" +
                            (prefix.drive_c() / "Games").string() +
                            "/Fall \\\"of\\\" Cybertron\", false))"));

  // The registry names a file where the folder should be: the error text, no Auto-detect line.
  write_file(prefix.drive_c() / "Program Files" / "NFS Carbon");
  auto nfs = games::auto_detect_game(app, "need_for_speed_carbon");
  ASSERT_FALSE(nfs);
  EXPECT_EQ(nfs.error(), "The game path is inaccessible.");
  EXPECT_FALSE(logs.contains("Auto-detect for 'need_for_speed_carbon'"));
}
