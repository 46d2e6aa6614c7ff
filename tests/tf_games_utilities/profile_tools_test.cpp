// Reset of the Cybertron profile files on real files.
#include <array>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zlib.h>

#include "launcher/commands/games.hpp"
#include "support/game_fixtures.hpp"
#include "support/scoped_env.hpp"
#include "tf_games_utilities/tf_games_utilities.hpp"

using namespace kv_launcher_lib;
using namespace kv_test::game_library;
namespace games = kv_launcher_lib::launcher::commands::games;
namespace tf = kv_launcher_lib::tf_games_utilities;
using Notes = std::vector<std::pair<std::string, std::string>>;

namespace {

// The length is passed along, so zero bytes are kept and the result compares directly with
// read_file.
std::string default_bytes() {
  auto d = tf::default_customchar();
  return {reinterpret_cast<const char*>(d.data()), d.size()};
}

// A user "alice" with a home folder and a Fall of Cybertron row.
struct ProfileFixture : StateFixture {
  kv_test::TempDir home;
  kv_test::TempDir install;
  // Members are initialised in order, so `home` must stay above this line and `documents`.
  kv_test::ScopedEnv home_env{"HOME", home.path().string()};
  kv_test::ScopedEnv user_env{"USERNAME", "alice"};
  // Names the folder without creating it; a test that wants it there writes a file into it.
  fs::path documents = home / "Documents/My Games/TransformersFOC/TransGame/SaveData";

  // Without a path the row exists but names no install folder. The lock ends with the constructor,
  // so a test can take it again.
  explicit ProfileFixture(bool with_path = true) {
    auto db = state->database->lock();
    db::GameRecord r{catalogue::KnownTitle::TransformersFallOfCybertron, {}, {}, {}, false, {}};
    if (with_path) r.local_path = install.path().string();
    if (!db->save_game_entry(r)) throw std::runtime_error("save failed");
  }
};

}  // namespace

// Checks the layout: digest in bytes 0 to 19, unpacked size at 20, packed size at 24, zlib data
// from 28. The parts add up to 28 + 1046 = 1074.
TEST(DefaultCustomchar, IsTheRecordPackedWithItsDigest) {
  auto bytes = tf::default_customchar();
  ASSERT_EQ(bytes.size(), 1074u);
  auto u32 = [&](std::size_t at) {
    // The top byte is widened to unsigned first; as an int, a value of 128 or more shifted by 24
    // would reach the sign bit.
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
  };
  EXPECT_EQ(u32(20), 6179u);
  EXPECT_EQ(u32(24), 1046u);
  EXPECT_EQ(bytes[28], 0x78);
  EXPECT_EQ(bytes[29], 0x9C);

  std::vector<std::uint8_t> unpacked(6179);
  uLongf size = unpacked.size();
  ASSERT_EQ(uncompress(unpacked.data(), &size, bytes.data() + 28, 1046), Z_OK);
  ASSERT_EQ(size, 6179u);
  EXPECT_EQ(unpacked, tf::default_customchar_record());
  std::array<unsigned char, 20> sha1{};
  unsigned int len = 0;
  // The digest covers the unpacked record, not the packed bytes stored behind it.
  EVP_Digest(unpacked.data(), unpacked.size(), sha1.data(), &len, EVP_sha1(), nullptr);
  EXPECT_TRUE(std::equal(sha1.begin(), sha1.end(), bytes.begin()));
  // The record ends with the closing None of its property list.
  std::string tail(unpacked.end() - 13, unpacked.end());
  // The explicit length keeps the zeros: 4 bytes of length, "None" with its end mark in 5, and 4
  // more make 13.
  EXPECT_EQ(tail, std::string("\x05\0\0\0None\0\0\0\0\0", 13));
}

// Separators of either kind, ".." even inside a name, and a byte that is not UTF-8 are refused; an
// empty name and one with a space pass.
TEST(WindowsUsername, RefusesNamesThatLeaveTheFolder) {
  struct Case {
    std::optional<std::string> value;
    bool ok;
  };
  const Case cases[] = {
      {"alice", true}, {"", true},      {"Jean Dupont", true},
      {"a/b", false},  {"a\\b", false}, {"..", false},
      {"x..y", false}, {"\xFF", false}, {std::nullopt, true},  // the login name
  };
  for (const auto& c : cases) {
    kv_test::ScopedEnv env("USERNAME", c.value);
    auto r = tf::windows_username();
    EXPECT_EQ(r.has_value(), c.ok) << c.value.value_or("<unset>");
    if (!r) {
      // An unset variable is checked for success alone, because the login name differs between
      // machines.
      EXPECT_EQ(r.error(), "Could not determine Windows username");
    } else if (c.value) {
      EXPECT_EQ(*r, *c.value);
    }
  }
}

// The first reset moves "mine" to the stamped name. The second and third find that name taken and
// add _2 and _3; what they back up is the default written by the reset before.
TEST(ProfileTools, CustomcharResetWritesDefaultAndKeepsEveryBackup) {
  ProfileFixture f;
  fs::path save = f.install / "TransGame" / "SaveData";
  write_file(save / "alice.customchar", "mine");
  LogCapture logs;

  // Three resets in the same second: each earlier file survives under its own name.
  auto when = std::chrono::system_clock::now();
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(tf::reset_profile_file(f.app->notifier(), *f.app_state().database->lock(),
                                       "transformers_fall_of_cybertron",
                                       tf::ProfileFile::Customchar, when));
  std::string stamped = tf::customchar_backup_name("alice", when);
  // Cuts off the four characters of ".BAK", as the number goes in front of them.
  std::string stem = stamped.substr(0, stamped.size() - 4);
  EXPECT_EQ(read_file(save / stamped), "mine");
  EXPECT_EQ(read_file(save / (stem + "_2.BAK")), default_bytes());
  EXPECT_EQ(read_file(save / (stem + "_3.BAK")), default_bytes());
  EXPECT_EQ(read_file(save / "alice.customchar"), default_bytes());
  // Parentheses choose the constructor that repeats one pair three times, one notice for each
  // reset.
  EXPECT_EQ(notifications(*f.app), (Notes(3, {"success", "Customchar has been cleared"})));
  EXPECT_TRUE(logs.contains("Customchar backed up to " + (save / stamped).string()));
  EXPECT_TRUE(logs.contains("username is alice"));
}

TEST(ProfileTools, BackupNameUsesTheLocalTime) {
  // With the zone set to UTC, the local time in the name equals the time given to timegm below, on
  // any machine.
  kv_test::ScopedEnv tz("TZ", "UTC");
  ::tzset();
  std::tm t{};
  t.tm_year = 2025 - 1900;
  // Months count from 0, so 2 is March, the 03 in the expected name.
  t.tm_mon = 2;
  t.tm_mday = 7;
  t.tm_hour = 14;
  t.tm_min = 5;
  t.tm_sec = 9;
  auto when = std::chrono::system_clock::from_time_t(::timegm(&t));
  EXPECT_EQ(tf::customchar_backup_name("alice", when), "alice.customchar2025-03-07_14-05-09.BAK");
}

TEST(ProfileTools, SaveFolderChoice) {
  // Install folder without profile files, Documents with them: Documents wins.
  {
    ProfileFixture f;
    // The save folder exists but is empty, which shows that a folder alone is not enough to be
    // chosen.
    fs::create_directories(f.install / "TransGame" / "SaveData");
    write_file(f.documents / "alice.transprofile", "p");
    ASSERT_TRUE(games::clear_transprofile(f.app, f.app_state(), "transformers_fall_of_cybertron"));
    EXPECT_FALSE(fs::exists(f.documents / "alice.transprofile"));
    EXPECT_EQ(notifications(*f.app), (Notes{{"success", "Transprofile has been cleared"}}));
  }
  // Install folder with a profile file (folders in other letter case): it wins.
  {
    ProfileFixture f;
    write_file(f.install / "TRANSGAME" / "savedata" / "alice.transprofile", "p");
    write_file(f.documents / "alice.customchar", "docs");
    // The fixture stores a row for the other game only, so this valid id is refused.
    EXPECT_EQ(
        games::clear_customchar(f.app, f.app_state(), "transformers_war_for_cybertron").error(),
        "Game not found in database");
    ASSERT_TRUE(games::clear_customchar(f.app, f.app_state(), "transformers_fall_of_cybertron"));
    EXPECT_EQ(read_file(f.install / "TRANSGAME" / "savedata" / "alice.customchar"),
              default_bytes());
    EXPECT_EQ(read_file(f.documents / "alice.customchar"), "docs");
  }
  // No install folder and no Documents folder: customchar cannot be created, transprofile is fine.
  {
    ProfileFixture f(false);
    // The fresh home has no Documents folder and the reset does not create one, so writing the new
    // file fails. Clearing a transprofile that is not there counts as done.
    auto r = games::clear_customchar(f.app, f.app_state(), "transformers_fall_of_cybertron");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              "Failed to create new customchar file: No such file or directory (os error 2)");
    EXPECT_FALSE(fs::exists(f.documents));
    EXPECT_TRUE(games::clear_transprofile(f.app, f.app_state(), "transformers_fall_of_cybertron"));
    EXPECT_EQ(notifications(*f.app),
              (Notes{{"error", r.error()}, {"success", "Transprofile has been cleared"}}));
  }
  // Customchar absent in a valid folder: the default is written without a backup.
  {
    ProfileFixture f;
    write_file(f.documents / "alice.transprofile", "p");
    ASSERT_TRUE(games::clear_customchar(f.app, f.app_state(), "transformers_fall_of_cybertron"));
    EXPECT_EQ(read_file(f.documents / "alice.customchar"), default_bytes());
    // The transprofile and the new customchar make two; a backup would be a third.
    EXPECT_EQ(std::distance(fs::directory_iterator(f.documents), fs::directory_iterator()), 2);
  }
}

// Each case has its own app handle, so that its notice list holds that case alone, while the
// database and the profile file are shared.
TEST(ProfileTools, RefusalsSendOneErrorNotice) {
  ProfileFixture f;
  write_file(f.documents / "alice.transprofile", "p");
  struct Case {
    std::string id;
    std::optional<std::string> user;
    std::string text;
  };
  // The capital T makes the first id invalid, while "grid" is accepted as an id but has no row.
  // The last two ids are good, so the user name is what fails.
  const Case cases[] = {
      {"Transformers_fall_of_cybertron", "alice", "Invalid game id"},
      {"grid", "alice", "Game not found in database"},
      {"transformers_fall_of_cybertron", "../alice", "Could not determine Windows username"},
      {"transformers_fall_of_cybertron", "a/../../x", "Could not determine Windows username"},
  };
  for (const auto& c : cases) {
    kv_test::TestAppHandle app;
    kv_test::ScopedEnv user("USERNAME", c.user);
    auto r = tf::reset_profile_file(app.notifier(), *f.app_state().database->lock(), c.id,
                                    tf::ProfileFile::Transprofile);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.text);
    EXPECT_EQ(notifications(app), (Notes{{"error", c.text}}));
  }
  // Checked after the loop: a refusal that had gone on to delete the file would show here.
  EXPECT_TRUE(fs::exists(f.documents / "alice.transprofile"));
}
