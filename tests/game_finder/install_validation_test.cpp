// Install detection and validation on fixture install folders.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/crypto/sha256.hpp"
#include "base/text/hex.hpp"
#include "game_finder/game_finder.hpp"
#include "platform/file.hpp"
#include "support/game_fixtures.hpp"

using namespace kv_launcher_lib;
using namespace kv_test::game_library;
using game_finder::DetectedInstall;
using game_finder::GameFinderError;
using Kind = GameFinderError::Kind;
using kv_launcher_lib::base::Level;

namespace {

// Builds small install folders in temporary directories and checks how the finder judges them:
// result or error text, log lines and notifications. The calls that look for an executable and an
// install root are also tested alone, as are the Steam check, the parser for supported builds and
// the file digest. A build counts as listed when its digest is in the lists handed to the
// validation, so a test picks the outcome by adding the digest of its own fixture content or
// leaving it out. App handles and log captures record everything since they were made, so a check
// that counts entries needs fresh ones.
constexpr std::string_view FINDER = "kv_launcher_lib::game_finder";

// Hashes through a real file with the same call that FileDigest tests below. The temporary folder
// lasts until the digest has been returned.
base::crypto::Sha256Digest digest_of(const std::string& content) {
  kv_test::TempDir d;
  write_file(d / "f", content);
  return *platform::file_sha256(d / "f");
}

// The build lists stay empty, so every executable is unlisted until a test adds a digest. The
// package lists are short enough for a test to spell out the full message about missing files.
game_finder::ValidationLists small_lists() {
  game_finder::ValidationLists l;
  l.foc_packages.core = {"Core.xxx", "Engine.xxx"};
  l.foc_packages.maps = {"MP_Array_ART_m.xxx"};
  return l;
}

}  // namespace

TEST(InstallValidation, OutcomePerTitleWithEmptyExecutables) {
  // Every title's primary executable, empty, directly in the folder; no build is listed.
  struct Case {
    catalogue::KnownTitle title;
    // Created empty, relative to the chosen folder.
    std::vector<std::string> files;
    // Empty means the folder is accepted. In rows with an error the two fields below are not
    // compared.
    std::optional<Kind> error;
    bool requires_confirmation;
    // Set in just the rows that ask for confirmation. It is the title's own spelling, not the one
    // on disk: a file "twfc.EXE" is still reported as "TWFC.exe".
    std::optional<std::string> exe_name;
  };
  // Rows for one title differ in a single point. Guitar Hero 3 is refused once SongLimitFix.dll
  // lies in its plugins folder, in any tested letter case. EndWar is unsupported when its
  // executable is there but not found when it is absent, so the search comes before that refusal.
  // Ghost Recon needs its DX9 and DX11 executables too, and without the DX11 one the path counts
  // as inaccessible.
  const Case cases[] = {
      {catalogue::KnownTitle::TransformersFallOfCybertron, {"TFOC.exe"}, {}, true, "TFOC.exe"},
      {catalogue::KnownTitle::TransformersWarForCybertron, {"TWFC.exe"}, {}, true, "TWFC.exe"},
      {catalogue::KnownTitle::TransformersWarForCybertron, {"twfc.EXE"}, {}, true, "TWFC.exe"},
      {catalogue::KnownTitle::TransformersRevengeOfTheFallen, {"Transformers2.exe"}, {}, false, {}},
      {catalogue::KnownTitle::GuitarHero3, {"GH3.exe"}, {}, false, {}},
      {catalogue::KnownTitle::GuitarHero3,
       {"GH3.exe", "PLUGINS/SongLimitFix.dll"},
       Kind::UnsupportedVersion,
       false,
       {}},
      {catalogue::KnownTitle::GuitarHero3,
       {"GH3.exe", "plugins/songlimitfix.DLL"},
       Kind::UnsupportedVersion,
       false,
       {}},
      {catalogue::KnownTitle::Grid, {"Grid.exe"}, {}, false, {}},
      {catalogue::KnownTitle::Singularity, {"Singularity.exe"}, {}, false, {}},
      {catalogue::KnownTitle::TomClancysEndwar, {"EndWar.exe"}, Kind::UnsupportedGame, false, {}},
      {catalogue::KnownTitle::TomClancysEndwar, {}, Kind::GameNotFound, false, {}},
      {catalogue::KnownTitle::TomClancysGhostReconFutureSoldier,
       {"Future Soldier.exe", "Future Soldier DX9.exe", "Future Soldier DX11.exe"},
       {},
       true,
       "Future Soldier.exe"},
      {catalogue::KnownTitle::TomClancysGhostReconFutureSoldier,
       {"Future Soldier.exe", "Future Soldier DX9.exe"},
       Kind::PathInaccessible,
       false,
       {}},
      {catalogue::KnownTitle::NeedForSpeedCarbon, {"nfsc.exe"}, {}, false, {}},
      {catalogue::KnownTitle::Grid, {"Singularity.exe"}, Kind::GameNotFound, false, {}},
  };
  for (const auto& c : cases) {
    // Several rows share a title, so the number of files helps to tell them apart in a failure
    // message.
    SCOPED_TRACE(std::string(catalogue::title_slug(c.title)) + " " +
                 std::to_string(c.files.size()));
    kv_test::TempDir dir;
    for (const auto& f : c.files) write_file(dir / f);
    kv_test::TestAppHandle app;
    LogCapture logs;
    // The `false` means that unlisted builds are not allowed; the package check test below passes
    // `true` for the same argument.
    auto r = game_finder::validate_install_dir(app.notifier(), app.translations(), c.title,
                                               dir.path(), false, small_lists());
    if (c.error) {
      // A failed ASSERT leaves the whole test, so the error is never read from a result that holds
      // a value, and the remaining rows are skipped.
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().kind, *c.error);
    } else {
      ASSERT_TRUE(r.has_value()) << r.error().text();
      EXPECT_EQ(r->path, dir.path().string());
      EXPECT_FALSE(r->is_steam);
      EXPECT_EQ(r->requires_confirmation, c.requires_confirmation);
      EXPECT_EQ(r->exe_name, c.exe_name);
    }
    // An unlisted Fall of Cybertron build asks first: no package check, no notification.
    EXPECT_TRUE(app.events().empty());
    // Both EndWar rows must stay silent at every level, whether the executable was found or not.
    if (c.title == catalogue::KnownTitle::TomClancysEndwar) {
      EXPECT_TRUE(logs.records().empty());
    }
  }
}

TEST(InstallValidation, UnlistedBuildsLogTheirDigest) {
  // The SHA-256 of empty input, which is what the empty TFOC.exe below hashes to.
  const std::string empty_hex = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  kv_test::TempDir dir;
  write_file(dir / "TFOC.exe");
  kv_test::TestAppHandle app;
  {
    // Lives in its own block so that the Ghost Recon part further down starts with a separate
    // capture.
    LogCapture logs;
    ASSERT_TRUE(game_finder::validate_install_dir(
        app.notifier(), app.translations(), catalogue::KnownTitle::TransformersFallOfCybertron,
        dir.path(), false, small_lists()));
    // The digest is logged as an error even though the call succeeds and leaves the decision to
    // the user. Comparing the whole vector also proves that there is no second error line.
    EXPECT_EQ(
        logs.messages(Level::Error, FINDER),
        std::vector<std::string>{"Executable hash is " + empty_hex + ", which is not supported."});
    EXPECT_EQ(logs.messages(Level::Debug, FINDER),
              std::vector<std::string>{"Verifying Transformers: Fall of Cybertron"});
  }

  // Ghost Recon: a supported DX9 build beside an unlisted DX11 one logs both digests.
  kv_test::TempDir grfs;
  // Stays empty and unlisted throughout. The expected log lines name only the DX9 and DX11
  // digests, and the last call accepts the folder without any entry for this file.
  write_file(grfs / "Future Soldier.exe");
  write_file(grfs / "Future Soldier DX9.exe", "dx9-build");
  write_file(grfs / "Future Soldier DX11.exe", "dx11-unknown");
  auto lists = small_lists();
  // The DX9 entry matches the file written above. The DX11 entry is the digest of "dx11-build"
  // while the file holds "dx11-unknown", so exactly one of the two misses.
  lists.builds.future_soldier_dx9 = {digest_of("dx9-build")};
  lists.builds.future_soldier_dx11 = {digest_of("dx11-build")};
  LogCapture logs;
  auto r = game_finder::validate_install_dir(
      app.notifier(), app.translations(), catalogue::KnownTitle::TomClancysGhostReconFutureSoldier,
      grfs.path(), false, lists);
  ASSERT_TRUE(r);
  // One unlisted executable of the pair is enough to ask for confirmation.
  EXPECT_TRUE(r->requires_confirmation);
  EXPECT_EQ(r->exe_name, "Future Soldier.exe");
  // The order counts here: the dx9 line comes before the dx11 line.
  EXPECT_EQ(logs.messages(Level::Error, FINDER),
            (std::vector<std::string>{
                "Executable dx9 hash is " + base::text::to_hex(digest_of("dx9-build")) +
                    ", which is not supported.",
                "Executable dx11 hash is " + base::text::to_hex(digest_of("dx11-unknown")) +
                    ", which is not supported."}));

  // Both listed: supported, nothing logged at error level.
  write_file(grfs / "Future Soldier DX11.exe", "dx11-build");
  // A fresh capture, because `logs` already holds the two error lines of the previous call.
  LogCapture quiet;
  r = game_finder::validate_install_dir(app.notifier(), app.translations(),
                                        catalogue::KnownTitle::TomClancysGhostReconFutureSoldier,
                                        grfs.path(), false, lists);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->requires_confirmation);
  EXPECT_TRUE(quiet.messages(Level::Error, FINDER).empty());
}

TEST(InstallValidation, FallOfCybertronRunsThePackageCheckWhenSupportedOrAllowed) {
  kv_test::TempDir dir;
  // The executable lies in Binaries while the first call gets the parent folder, so the lookup has
  // to go one level down.
  write_file(dir / "Binaries" / "TFOC.exe", "foc-build-1");
  auto lists = small_lists();

  // Unlisted but allowed: the package check runs and fails on the empty folder.
  kv_test::TestAppHandle app;
  // With `true` an unlisted build goes on to the package check instead of coming back as a
  // question to the user.
  auto r = game_finder::validate_install_dir(app.notifier(), app.translations(),
                                             catalogue::KnownTitle::TransformersFallOfCybertron,
                                             dir.path(), true, lists);
  ASSERT_FALSE(r);
  // The error itself is general. Which files are missing is told by the notifications alone.
  EXPECT_EQ(r.error().text(), "The game path is inaccessible.");
  // Core files come first and are named in list order; missing maps get one warning without names.
  EXPECT_EQ(notifications(app),
            (std::vector<std::pair<std::string, std::string>>{
                {"error", "Your FOC copy is missing some necessary files: Core.xxx, Engine.xxx"},
                {"warning", "Some multiplayer maps are missing"}}));

  // Listed build, packages present (folder names in other letter case): accepted with one success
  // notice.
  lists.builds.fall_of_cybertron = {digest_of("foc-build-1")};
  // The packages go below the install root, yet the next call is given the Binaries folder. It can
  // only succeed if the root is taken to be the parent of Binaries.
  for (const auto& n : lists.foc_packages.core) write_file(dir / "transgame" / "COOKEDPC" / n);
  for (const auto& n : lists.foc_packages.maps) write_file(dir / "transgame" / "COOKEDPC" / n);
  // A new handle, since the first one already holds two notifications and the count below must
  // start from zero.
  kv_test::TestAppHandle app2;
  r = game_finder::validate_install_dir(app2.notifier(), app2.translations(),
                                        catalogue::KnownTitle::TransformersFallOfCybertron,
                                        dir / "Binaries", false, lists);
  ASSERT_TRUE(r) << r.error().text();
  // The path is the parent of the chosen folder, and no executable name is given because nothing
  // has to be confirmed.
  EXPECT_EQ(*r, (DetectedInstall{dir.path().string(), false, std::nullopt, false}));
  ASSERT_EQ(notifications(app2).size(), 1u);
  EXPECT_EQ(notifications(app2)[0].first, "success");

  // Allowed and complete: accepted without confirmation and without exe_name.
  lists.builds.fall_of_cybertron.clear();
  kv_test::TestAppHandle app3;
  r = game_finder::validate_install_dir(app3.notifier(), app3.translations(),
                                        catalogue::KnownTitle::TransformersFallOfCybertron,
                                        dir.path(), true, lists);
  ASSERT_TRUE(r);
  // Without that argument an unlisted TFOC.exe would be accepted with a request for confirmation
  // and its name, as in the first test.
  EXPECT_FALSE(r->requires_confirmation);
  EXPECT_EQ(r->exe_name, std::nullopt);
  EXPECT_EQ(notifications(app3).size(), 1u);
}

TEST(InstallValidation, BadFoldersAnswerTheFinderTexts) {
  kv_test::TempDir dir;
  write_file(dir / "file.txt");
  fs::create_directories(dir / "empty");
  // The two links point at each other, so following either one never reaches a folder.
  fs::create_symlink(dir / "loop-a", dir / "loop-b");
  fs::create_symlink(dir / "loop-b", dir / "loop-a");
  // Used twice: as the target of the path with a NUL byte in the table, and for the permission
  // check at the end.
  write_file(dir / "locked" / "Grid.exe");
  write_file(dir / "unreadable-exe" / "TWFC.exe", "x");
  fs::create_directories(dir / "fifo-exe");
  // A FIFO has the right name but is no plain file. Since nobody writes to it, an ordinary
  // blocking open for reading would hang the test.
  ASSERT_EQ(::mkfifo((dir / "fifo-exe" / "TWFC.exe").c_str(), 0600), 0);

  struct Case {
    fs::path path;
    catalogue::KnownTitle title;
    std::string text;
  };
  // A file in place of the folder, or an executable that is no plain file, is inaccessible; a
  // folder that cannot be reached or lacks the game is not found. The last path needs the explicit
  // length 11, or the string would end at its NUL byte. Merely shortening "empty\0/../locked" as
  // text would lead to "locked", which does hold Grid.exe, so the expected answer shows that this
  // does not happen.
  const Case cases[] = {
      {dir / "file.txt", catalogue::KnownTitle::Grid, "The game path is inaccessible."},
      {dir / "fifo-exe", catalogue::KnownTitle::TransformersWarForCybertron,
       "The game path is inaccessible."},
      {dir / "missing", catalogue::KnownTitle::Grid, "The requested game could not be found."},
      {dir / "loop-a", catalogue::KnownTitle::Grid, "The requested game could not be found."},
      {dir / "empty", catalogue::KnownTitle::Grid, "The requested game could not be found."},
      {fs::path(""), catalogue::KnownTitle::Grid, "The requested game could not be found."},
      {fs::path((dir / "empty").string() + std::string("\0/../locked", 11)),
       catalogue::KnownTitle::Grid, "The requested game could not be found."},
  };
  kv_test::TestAppHandle app;
  for (const auto& c : cases) {
    auto r = game_finder::validate_install_dir(app.notifier(), app.translations(), c.title, c.path,
                                               false, small_lists());
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().text(), c.text) << c.path;
  }

  // Permission bits do not stop root, so both checks below would fail for that user and are left
  // out.
  if (::geteuid() != 0) {  // root reads everything
    ::chmod((dir / "unreadable-exe" / "TWFC.exe").c_str(), 0);
    // The file can still be found by name but not opened for its digest, which makes the path
    // inaccessible rather than the game missing.
    auto r = game_finder::validate_install_dir(app.notifier(), app.translations(),
                                               catalogue::KnownTitle::TransformersWarForCybertron,
                                               dir / "unreadable-exe", false, small_lists());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "The game path is inaccessible.");
    ::chmod((dir / "locked").c_str(), 0);
    // Here the folder itself has mode 0, so the executable inside cannot even be looked up and the
    // game counts as not found.
    r = game_finder::validate_install_dir(app.notifier(), app.translations(),
                                          catalogue::KnownTitle::Grid, dir / "locked", false,
                                          small_lists());
    ASSERT_FALSE(r);
    // The mode is put back straight after this, because a folder with mode 0 cannot be listed or
    // emptied by an ordinary user.
    EXPECT_EQ(r.error().text(), "The requested game could not be found.");
    ::chmod((dir / "locked").c_str(), 0755);
  }
}

TEST(InstallDetection, ExecutableLookupAndInstallRoot) {
  kv_test::TempDir dir;
  // A chosen Binaries folder (any letter case) that holds the executable stands for its parent.
  write_file(dir / "FOC" / "BINARIES" / "TFOC.exe");
  // A Binaries folder without it, whose own Binaries holds it, stays the root.
  write_file(dir / "Nested" / "Binaries" / "Binaries" / "TWFC.exe");
  // Only "NFSC.exe" inside "binaries".
  write_file(dir / "NFS" / "binaries" / "NFSC.exe");
  // The executable in other letter case directly in the folder.
  write_file(dir / "Grid" / "grid.EXE");

  struct Case {
    catalogue::KnownTitle title;
    // Goes to resolve_install_root as it stands, but without its trailing separator to
    // find_game_executable.
    fs::path chosen;
    // Spelled as on disk, so the lookup must return the real name, such as "grid.EXE", and not the
    // title's spelling.
    fs::path exe;
    fs::path root;
  };
  // The second row ends in a separator, which gives the path an empty last name; the root must
  // still come out as "FOC". In the Nested row the chosen folder is called Binaries but holds no
  // executable itself, so going by the name alone would wrongly answer "Nested".
  const Case cases[] = {
      {catalogue::KnownTitle::TransformersFallOfCybertron, dir / "FOC" / "BINARIES",
       dir / "FOC" / "BINARIES" / "TFOC.exe", dir / "FOC"},
      {catalogue::KnownTitle::TransformersFallOfCybertron, dir / "FOC/BINARIES/",
       dir / "FOC" / "BINARIES" / "TFOC.exe", dir / "FOC"},
      {catalogue::KnownTitle::TransformersFallOfCybertron, dir / "FOC",
       dir / "FOC" / "BINARIES" / "TFOC.exe", dir / "FOC"},
      {catalogue::KnownTitle::TransformersWarForCybertron, dir / "Nested" / "Binaries",
       dir / "Nested" / "Binaries" / "Binaries" / "TWFC.exe", dir / "Nested" / "Binaries"},
      {catalogue::KnownTitle::NeedForSpeedCarbon, dir / "NFS",
       dir / "NFS" / "binaries" / "NFSC.exe", dir / "NFS"},
      {catalogue::KnownTitle::Grid, dir / "Grid", dir / "Grid" / "grid.EXE", dir / "Grid"},
  };
  for (const auto& c : cases) {
    auto exe = game_finder::find_game_executable(c.title,
                                                 game_finder::without_trailing_separator(c.chosen));
    ASSERT_TRUE(exe) << c.chosen;
    EXPECT_EQ(*exe, c.exe);
    auto root = game_finder::resolve_install_root(c.title, c.chosen);
    ASSERT_TRUE(root) << c.chosen;
    EXPECT_EQ(*root, c.root);
  }
  // The folder holds a game, but not the one asked for.
  EXPECT_EQ(
      game_finder::resolve_install_root(catalogue::KnownTitle::Grid, dir / "FOC").error().text(),
      "The requested game could not be found.");
}

TEST(InstallDetection, SteamInstalls) {
  kv_test::TempDir dir;
  fs::create_directories(dir / "grfs");
  // The test creates no such folder; the path text alone decides for this title.
  EXPECT_TRUE(game_finder::is_steam_install(catalogue::KnownTitle::Grid,
                                            "/e/SteamLibrary/steamapps/common/GRID"));
  // Letter case matters here, unlike in the executable lookup.
  EXPECT_FALSE(game_finder::is_steam_install(catalogue::KnownTitle::Grid,
                                             "/e/SteamLibrary/SteamApps/common/GRID"));
  // The text needs to appear only as part of a folder name.
  EXPECT_TRUE(
      game_finder::is_steam_install(catalogue::KnownTitle::Grid, "/d/steamappsbackup/GRID"));
  EXPECT_FALSE(game_finder::is_steam_install(
      catalogue::KnownTitle::TomClancysGhostReconFutureSoldier, dir / "grfs"));
  // For this title a steamapps path does not count; the answer turns on grfs.vdf in the install
  // folder, as the next step shows.
  EXPECT_FALSE(
      game_finder::is_steam_install(catalogue::KnownTitle::TomClancysGhostReconFutureSoldier,
                                    "/e/steamapps/common/Future Soldier"));
  write_file(dir / "grfs" / "grfs.vdf");
  EXPECT_TRUE(game_finder::is_steam_install(
      catalogue::KnownTitle::TomClancysGhostReconFutureSoldier, dir / "grfs"));
}

TEST(SupportedBuilds, LineFormatAndShippedData) {
  // 64 hex digits, the length of one SHA-256 digest of 32 bytes.
  const std::string a(64, 'a');
  // Mixed letter case on purpose: the digits are accepted in both cases and come back in lower
  // case below.
  const std::string b = "0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef";
  // Comment and blank lines are skipped. An entry is a title slug, for Ghost Recon with the
  // executable after a slash, then a space or tab and the digest.
  std::vector<std::string> text = {"# comment", "", "transformers_fall_of_cybertron " + a,
                                   "tom_clancys_ghost_recon_future_soldier/dx11\t" + b};
  // The views point into `text`, which must stay alive and unchanged while they are used.
  std::vector<std::string_view> lines(text.begin(), text.end());
  auto parsed = game_finder::parse_supported_builds(lines);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->fall_of_cybertron.size(), 1u);
  EXPECT_EQ(base::text::to_hex(parsed->future_soldier_dx11.at(0)),
            "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
  EXPECT_TRUE(parsed->war_for_cybertron.empty());

  // In turn: a title that has no build list, a digest that is too short, and a line with no digest
  // at all.
  for (std::string bad : std::vector<std::string>{"grid " + a, "transformers_fall_of_cybertron abc",
                                                  "transformers_war_for_cybertron"}) {
    std::vector<std::string_view> one{bad};
    EXPECT_FALSE(game_finder::parse_supported_builds(one)) << bad;
  }

  // The lists compiled in are well formed and fit their shape.
  std::vector<std::string> shipped;
  // KV_SOURCE_DIR has to be a string literal, since it is joined to the file name at compile time.
  std::ifstream in(KV_SOURCE_DIR "/data/supported_builds.txt");
  for (std::string line; std::getline(in, line);) shipped.push_back(line);
  // Made only after the reading loop is done, because a growing vector can move its strings and
  // leave earlier views dangling.
  std::vector<std::string_view> shipped_lines(shipped.begin(), shipped.end());
  auto builtin = game_finder::parse_supported_builds(shipped_lines);
  ASSERT_TRUE(builtin) << builtin.error();
  // These are upper limits, so a shorter list passes as well.
  EXPECT_LE(builtin->fall_of_cybertron.size(), 4u);
  EXPECT_LE(builtin->war_for_cybertron.size(), 3u);
  EXPECT_LE(builtin->future_soldier_dx9.size(), 2u);
  EXPECT_LE(builtin->future_soldier_dx11.size(), 2u);
}

TEST(FileDigest, StreamsFilesOfAnySize) {
  kv_test::TempDir dir;
  write_file(dir / "empty");
  // 10000 bytes are 156 full SHA-256 blocks of 64 bytes with 16 bytes left over, so both whole
  // blocks and a partial last one are hashed.
  write_file(dir / "big", std::string(10000, 'a'));
  EXPECT_EQ(base::text::to_hex(*platform::file_sha256(dir / "empty")),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(base::text::to_hex(*platform::file_sha256(dir / "big")),
            "27dd1f61b867b6a0f6e9d8a41c43231de52107e53ae424de8f847b821db4b711");
  // A failure to read comes back as a result without a value, which callers have to check before
  // using the digest.
  EXPECT_FALSE(platform::file_sha256(dir / "missing"));
  EXPECT_FALSE(platform::file_sha256(dir.path()));  // a folder cannot be read as a file
  // A FIFO has no writer: opening it for reading must not wait for one.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(platform::file_sha256(dir / "fifo"));
}
