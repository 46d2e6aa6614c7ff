// The registry locations, read from a Wine prefix's machine hive.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "base/text/ascii.hpp"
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

namespace {

// A `wine` on PATH that answers `reg export` the way Wine's tool does: it
// writes the key's export, in UTF-16 with a byte order mark, over the file that
// the "\\?\unix\..." argument names, or fails as for an unknown key. What a key
// exports is set with `answer` (key names in any letter case, as Wine matches
// them), and how Wine misbehaves for it with `misbehave`; every call is noted
// in the file `asked`.
struct FakeWine {
  kv_test::TempDir tools;
  kv_test::ScopedEnv path{"PATH", tools.path().string() + ":/usr/bin:/bin"};
  kv_test::ScopedEnv out{"KV_TEST_OUT", (tools / "asked").string()};
  kv_test::ScopedEnv exports{"KV_TEST_EXPORTS", tools.path().string()};

  FakeWine() {
    write_file(tools / "wine", R"SH(#!/bin/sh
printf "%s\n" "$*" >> "$KV_TEST_OUT"
[ "$1 $2 $5" = "reg export /y" ] || exit 2
answer="$KV_TEST_EXPORTS/$(printf '%s' "$3" | tr '\\A-Z' '#a-z').reg"
dest=$(printf '%s' "$4" | sed -e 's/^\\\\?\\unix\\/\\/' -e 's/\\/\//g')
# The launcher hands over a file of its own, readable by nobody else.
[ "$(stat -c %a "$dest") $(stat -c %a "${dest%/*}")" = "600 700" ] || exit 3
[ -f "${answer%.reg}.hang" ] && exec sleep 60
[ -f "${answer%.reg}.slow" ] && sleep 3
if [ ! -f "$answer" ]; then
  echo 'reg: Unable to find the specified registry key' >&2
  exit 1
fi
if [ -f "${answer%.reg}.fifo" ]; then
  rm "$dest" && mkfifo -m 600 "$dest"
  exit 0
fi
if [ -f "${answer%.reg}.link" ]; then
  { printf '\377\376'; iconv -f UTF-8 -t UTF-16LE "$answer"; } > "$dest.planted"
  ln -sf "$dest.planted" "$dest"
  exit 0
fi
{ printf '\377\376'; iconv -f UTF-8 -t UTF-16LE "$answer"; } > "$dest"
)SH");
    fs::permissions(tools / "wine", fs::perms::owner_all);
  }
  void answer(const std::string& key, const std::string& text) {
    write_file(tools / (file_name(key) + ".reg"), text);
  }
  // "hang": never ends; "slow": answers after 3 seconds; "link": writes the
  // export elsewhere and a link to it in place of the file; "fifo": leaves a
  // FIFO in place of the file.
  void misbehave(const std::string& key, const std::string& how) {
    write_file(tools / (file_name(key) + "." + how), "");
  }
  static std::string file_name(std::string key) {
    std::replace(key.begin(), key.end(), '\\', '#');
    return base::text::to_lower_ascii(key);
  }
  std::string asked() const {
    return fs::exists(tools / "asked") ? read_file(tools / "asked") : "";
  }
};

const std::string NFS_KEY = "Software\\Wow6432Node\\Electronic Arts\\Need for Speed Carbon";

// What `wine reg export` writes for `key` (below HKEY_LOCAL_MACHINE) with the value lines `values`.
std::string exported(const std::string& key, const std::string& values) {
  return "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\" + key + "]\r\n" +
         values;
}

// Whether an export file is left in the temporary folder `tmp`.
bool exports_left(const fs::path& tmp) {
  for (const auto& entry : fs::directory_iterator(tmp)) {
    if (entry.path().filename().string().starts_with("kv-registry-")) return true;
  }
  return false;
}

// A prefix with the hive above whose server runs, its `wine`, and a temporary
// folder of their own.
struct LiveServer {
  kv_test::TempDir tmp;
  kv_test::ScopedEnv tmpdir{"TMPDIR", tmp.path().string()};
  Prefix prefix;
  FakeWine wine;
  kv_test::FakeWineserver server{prefix.dir.path(), true};
};

}  // namespace

TEST(Registry, WhileTheServerRunsItsAnswerIsTheCurrentOne) {
  // Just after an installer ran, its values live in the wineserver only; a
  // value changed since lives there first too.
  kv_test::TempDir tmp;
  kv_test::ScopedEnv tmpdir("TMPDIR", tmp.path().string());
  Prefix prefix;
  const std::string spiele = "Spiele \u00DC";
  fs::create_directories(prefix.drive_c() / spiele / "Caf\u00E9" / "\u30B2\u30FC\u30E0");
  FakeWine wine;
  wine.answer("HKLM\\" + NFS_KEY,
              "Windows Registry Editor Version 5.00\r\n\r\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\Electronic Arts\\Need for "
              "Speed Carbon]\r\n"
              "\"Install Dir\"=\"C:\\\\Spiele \u00DC\\\\Caf\u00E9\\\\\u30B2\u30FC\u30E0\\\\\"\r\n"
              "\"Quoted\"=\"a\\\"b\\\\c\"\r\n"
              "\"Count\"=dword:00000007\r\n"
              "\"Path\"=hex(2):25,00,50,00,72,00,6f,00,67,00,72,00,61,00,6d,00,46,00,69,\\\r\n"
              "  00,6c,00,65,00,73,00,25,00,00,00\r\n\r\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\Electronic Arts\\Need for "
              "Speed Carbon\\Sub]\r\n"
              "@=\"x\"\r\n\r\n");
  const auto nfs = catalogue::KnownTitle::NeedForSpeedCarbon;

  // No server, or one that crashed: the file answers and Wine is not asked.
  EXPECT_EQ(game_finder::find_install_in_registry(nfs).value(),
            prefix.drive_c() / "Program Files" / "NFS Carbon");
  {
    kv_test::FakeWineserver crashed(prefix.dir.path(), false);
    EXPECT_TRUE(game_finder::find_install_in_registry(nfs));
  }
  EXPECT_EQ(wine.asked(), "");

  // A running server in either layout: its value, though the file holds the old one.
  for (auto layout : {kv_test::ServerLayout::Upstream, kv_test::ServerLayout::DebianTemp}) {
    SCOPED_TRACE(static_cast<int>(layout));
    kv_test::FakeWineserver server(prefix.dir.path(), true, layout);
    auto found = game_finder::find_install_in_registry(nfs);
    ASSERT_TRUE(found) << found.error().text();
    EXPECT_EQ(*found, prefix.drive_c() / spiele / "Caf\u00E9" / "\u30B2\u30FC\u30E0");
  }
  // The export goes to a private file below $TMPDIR, named as Wine reads a
  // path of this file system, and is gone afterwards.
  std::string file_prefix = tmp.path().string();
  std::replace(file_prefix.begin(), file_prefix.end(), '/', '\\');
  EXPECT_TRUE(wine.asked().starts_with("reg export HKLM\\" + NFS_KEY + " \\\\?\\unix" +
                                       file_prefix + "\\kv-registry-"))
      << wine.asked();
  EXPECT_FALSE(exports_left(tmp.path()));

  kv_test::FakeWineserver server(prefix.dir.path(), true);
  auto key = platform::open_local_machine_key(NFS_KEY);
  ASSERT_TRUE(key);
  EXPECT_EQ(platform::read_string_value(*key, "quoted"), "a\"b\\c");
  EXPECT_EQ(platform::read_string_value(*key, "Path"), "%ProgramFiles%");
  EXPECT_EQ(platform::read_string_value(*key, "Count"), std::nullopt);
  EXPECT_EQ(platform::read_string_value(*key, "Multi"), std::nullopt) << "not the file's values";
  wine.answer("HKLM\\" + NFS_KEY + "\\Sub",
              "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\"
              "Wow6432Node\\Electronic Arts\\Need for Speed Carbon\\Sub]\r\n@=\"x\"\r\n");
  auto sub = platform::open_subkey(*key, "SUB");
  ASSERT_TRUE(sub);
  EXPECT_EQ(platform::read_string_value(*sub, ""), "x");

  // A key that Wine does not answer for is read from the file; one that neither holds is missing.
  EXPECT_EQ(
      game_finder::find_install_in_registry(catalogue::KnownTitle::TransformersFallOfCybertron)
          .value(),
      prefix.drive_c() / "Games" / "Fall \"of\" Cybertron" / "Binaries");
  EXPECT_FALSE(platform::open_local_machine_key("Software\\Nowhere"));
}

TEST(Registry, WineAnswersForAKeyAndItsSubkeysWithinOneLimit) {
  LiveServer live;
  FakeWine& wine = live.wine;
  const std::string activision = "SOFTWARE\\WOW6432Node\\Activision";
  const std::string foc = activision + "\\Transformers Fall of Cybertron";
  // The key comes after 3 seconds; its subkey would never come.
  wine.answer("HKLM\\" + activision, exported(activision, "\"Live\"=\"yes\"\r\n"));
  wine.misbehave("HKLM\\" + activision, "slow");
  wine.answer("HKLM\\" + foc, "");
  wine.misbehave("HKLM\\" + foc, "hang");

  const auto begin = std::chrono::steady_clock::now();
  auto key = platform::open_local_machine_key(activision);
  ASSERT_TRUE(key);
  EXPECT_EQ(platform::read_string_value(*key, "live"), "yes");
  // The subkey waits only what is left of the 5 seconds, then the file answers;
  // a server that let the time run out is not asked for another subkey.
  auto sub = platform::open_subkey(*key, "Transformers Fall of Cybertron");
  ASSERT_TRUE(sub);
  EXPECT_EQ(platform::read_string_value(*sub, "spexepath"),
            "C:\\Games\\Fall \"of\" Cybertron\\Binaries\\TFOC.exe");
  auto other = platform::open_subkey(*key, "TransformersWFC");
  ASSERT_TRUE(other);
  EXPECT_EQ(platform::read_string_value(*other, "other"), "x");
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(6500));
  const std::string asked = wine.asked();
  EXPECT_EQ(std::ranges::count(asked, '\n'), 2) << asked;
  EXPECT_NE(asked.find("reg export HKLM\\" + foc + " "), std::string::npos) << asked;
}

TEST(Registry, AnExportThatIsNoPlainFileIsNotRead) {
  // Only this user or Wine itself could put one in the private folder; the
  // file answers instead, and nothing is left behind.
  LiveServer live;
  FakeWine& wine = live.wine;
  wine.answer("HKLM\\" + NFS_KEY, exported(NFS_KEY, "\"Install Dir\"=\"C:\\\\Elsewhere\"\r\n"));
  for (const std::string how : {"link", "fifo", ""}) {
    SCOPED_TRACE(how);
    if (!how.empty()) wine.misbehave("HKLM\\" + NFS_KEY, how);
    auto key = platform::open_local_machine_key(NFS_KEY);
    ASSERT_TRUE(key);
    EXPECT_EQ(platform::read_string_value(*key, "install dir"),
              how.empty() ? "C:\\Elsewhere" : "C:\\Program Files\\NFS Carbon\\");
    if (!how.empty())
      fs::remove(wine.tools / (FakeWine::file_name("HKLM\\" + NFS_KEY) + "." + how));
  }
  EXPECT_EQ(std::ranges::count(wine.asked(), '\n'), 3);
  EXPECT_FALSE(exports_left(live.tmp.path()));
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
