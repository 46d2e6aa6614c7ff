/*
 * Exercises the launcher's SQLite store through its own calls and, beside them, through raw
 * connections that read or plant rows as another program would. Each test gets a temporary
 * directory, and each open() runs the schema set-up on the same file again, so a test can alter
 * the file and reopen it. The later tests share one file between connections, threads or
 * processes, and check both that no write is lost and how long a held lock delays a statement.
 * Failures come back as values whose message text is often pinned word for word.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <thread>

#include "db/database.hpp"
#include "support/processes.hpp"
#include "support/raw_sql.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

using namespace kv_launcher_lib;
using kv_test::raw_exec;
using kv_test::run_processes_at_once;
using kv_test::ScopedEnv;
using kv_test::TempDir;

namespace {

// Reads the first value of a query over a connection of its own.
std::string raw_value(const std::filesystem::path& file, const std::string& sql) {
  sqlite3* conn = nullptr;
  sqlite3_open(file.c_str(), &conn);
  sqlite3_stmt* st = nullptr;
  // A query that cannot be prepared leaves st null, and stepping that does not give SQLITE_ROW, so
  // an error reads as "<no row>" just like an empty result.
  sqlite3_prepare_v2(conn, sql.c_str(), -1, &st, nullptr);
  std::string out = "<no row>";
  if (sqlite3_step(st) == SQLITE_ROW) {
    auto t = sqlite3_column_text(st, 0);
    // The text belongs to the statement, so it is copied before the finalize below; a null pointer
    // here means SQL NULL.
    out = t ? reinterpret_cast<const char*>(t) : "<null>";
  }
  sqlite3_finalize(st);
  sqlite3_close(conn);
  return out;
}

struct DbFixture : ::testing::Test {
  // Declared first because the two members after it build their paths from it.
  TempDir dir;
  ScopedEnv data_home{"XDG_DATA_HOME", (dir / "data").string()};
  std::filesystem::path file = dir / "launcher.db";
  // Throws on failure because gtest's ASSERT macros work only in functions returning void; the
  // exception ends the test with the database's own message.
  db::Database open() {
    auto d = db::Database::open(file.string());
    if (!d) throw std::runtime_error(d.error().message);
    return std::move(*d);
  }
};

}  // namespace

TEST(SchemaVersion, ParsesOnlyPlainSignedDecimals) {
  // Text that is not an optional sign followed by digits alone, or that does not fit a signed
  // 64-bit number, counts as version 1. So 9223372036854775807 is kept, one more falls back to 1,
  // and "007" is 7.
  const std::pair<const char*, long long> cases[] = {
      {"1", 1},
      {"2", 2},
      {"+1", 1},
      {"-1", -1},
      {"01x", 1},
      {"", 1},
      {"+", 1},
      {"-", 1},
      {"abc", 1},
      {" 2", 1},
      {"2 ", 1},
      {"9223372036854775807", 9223372036854775807LL},
      {"9223372036854775808", 1},
      {"-9223372036854775809", 1},
      {"007", 7},
      {"+-1", 1},
  };
  for (auto [text, version] : cases)
    EXPECT_EQ(db::schema_version_of(text), version) << '"' << text << '"';
}

TEST_F(DbFixture, NewFileGetsAllTablesAndVersionOne) {
  // The returned handle is dropped at once; what counts is what opening left in the file.
  open();
  EXPECT_EQ(raw_value(file, "SELECT value FROM config WHERE key='version'"), "1");
  EXPECT_EQ(raw_value(file,
                      "SELECT count(*) FROM sqlite_master WHERE name IN "
                      "('config','games','launcher_auth_session')"),
            "3");
}

TEST_F(DbFixture, VersionRuleDecidesWhetherGamesTableIsCreated) {
  struct Case {
    const char* stored;
    bool games_created;
  };
  // The outcome follows the parsed version, not the text: "+1", "01x", the empty text and the
  // overflowing number all read as 1 and get the games table, while 2 and -1 do not.
  for (auto c : {Case{"2", false}, Case{"-1", false}, Case{"+1", true}, Case{"01x", true},
                 Case{"", true}, Case{"99999999999999999999", true}}) {
    // Tables from the previous case would spoil the count, so each case starts without a file. In
    // the first pass there is nothing to remove, which is not an error.
    std::filesystem::remove(file);
    raw_exec(file, std::string("CREATE TABLE config (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                               "INSERT INTO config VALUES ('version', '") +
                       c.stored + "');");
    auto d = open();
    EXPECT_EQ(raw_value(file, "SELECT count(*) FROM sqlite_master WHERE name='games'"),
              c.games_created ? "1" : "0")
        << c.stored;
    // The session table is created whatever the stored version is.
    EXPECT_EQ(
        raw_value(file, "SELECT count(*) FROM sqlite_master WHERE name='launcher_auth_session'"),
        "1");
    if (!c.games_created) {
      // Opening succeeds even without the games table; the lack of it shows only at the first
      // lookup.
      auto r = d.get_game_entry("grid");
      ASSERT_FALSE(r);
      EXPECT_NE(r.error().message.find("no such table"), std::string::npos) << r.error().message;
    }
  }
}

TEST_F(DbFixture, DeletedVersionRowIsSeededAgain) {
  open();
  // The tables stay and only the row goes, so the second open has to accept existing tables and
  // still write the version.
  raw_exec(file, "DELETE FROM config WHERE key='version'");
  open();
  EXPECT_EQ(raw_value(file, "SELECT value FROM config WHERE key='version'"), "1");
}

TEST_F(DbFixture, ConfigUpsertAndMissingKeys) {
  auto d = open();
  // A missing key is a successful result holding an empty optional, not an error.
  EXPECT_EQ(d.get_config("locale").value(), std::nullopt);
  ASSERT_TRUE(d.set_config("locale", "de"));
  ASSERT_TRUE(d.set_config("locale", "fr"));
  EXPECT_EQ(d.get_config("locale").value(), "fr");
}

TEST_F(DbFixture, FavouritesReadToleratesBadJsonAndToggleKeepsOrder) {
  auto d = open();
  // Anything but a JSON array of strings reads as an empty list instead of failing; "[1,2]" is an
  // array, but its elements have the wrong type.
  for (const char* stored : {"{\"a\":1}", "not json", "[1,2]", "\"grid\""}) {
    ASSERT_TRUE(d.set_config("favorite_games", stored));
    EXPECT_TRUE(d.get_favorite_games().value().empty()) << stored;
  }
  // Reading filters nothing: the duplicate "grid" and the unknown "nope" both come back.
  ASSERT_TRUE(d.set_config("favorite_games", R"(["grid","singularity","grid","nope"])"));
  EXPECT_EQ(d.get_favorite_games().value(),
            (std::vector<std::string>{"grid", "singularity", "grid", "nope"}));
  // Taking a favourite out removes both of its entries, while the others keep their order and the
  // unknown slug survives.
  ASSERT_TRUE(d.set_favorite_game(catalogue::KnownTitle::Grid, false));
  EXPECT_EQ(raw_value(file, "SELECT value FROM config WHERE key='favorite_games'"),
            R"(["singularity","nope"])");
  // The first call appends at the end; the second finds the slug present and adds nothing.
  ASSERT_TRUE(d.set_favorite_game(catalogue::KnownTitle::GuitarHero3, true));
  ASSERT_TRUE(d.set_favorite_game(catalogue::KnownTitle::GuitarHero3, true));
  ASSERT_TRUE(
      d.set_favorite_game(catalogue::KnownTitle::Grid, false));  // absent: rewritten unchanged
  EXPECT_EQ(raw_value(file, "SELECT value FROM config WHERE key='favorite_games'"),
            R"(["singularity","nope","guitar_hero_3"])");
}

TEST_F(DbFixture, GameRowsRoundTripAndBadNamesFail) {
  auto d = open();
  EXPECT_EQ(d.get_game_entry("grid").value(), std::nullopt);
  db::GameRecord r{catalogue::KnownTitle::Grid, "b", std::nullopt, R"(C:\Games\GRID)", true, "1.2"};
  ASSERT_TRUE(d.save_game_entry(r));
  auto back = d.get_game_entry("grid").value().value();
  EXPECT_EQ(back.banner_url, "b");
  EXPECT_EQ(back.logo_url, std::nullopt);
  EXPECT_EQ(back.local_path, R"(C:\Games\GRID)");
  EXPECT_EQ(back.is_steam, true);
  ASSERT_TRUE(d.update_game_version(catalogue::KnownTitle::Grid, "1.3"));
  ASSERT_TRUE(d.update_game_version(catalogue::KnownTitle::Singularity, "9"));  // no row: no error
  EXPECT_EQ(d.get_game_entry("grid").value()->version, "1.3");

  // The new row names no column but its key, so the reads below show that absent values become
  // empty optionals. The 7 checks that a flag other than 0 or 1 is read as true.
  raw_exec(file,
           "INSERT INTO games (name) VALUES ('singularity'); UPDATE games SET is_steam = 7 WHERE "
           "name='grid';");
  auto bare = d.get_game_entry("singularity").value().value();
  EXPECT_EQ(bare.local_path, std::nullopt);
  EXPECT_EQ(bare.is_steam, std::nullopt);
  EXPECT_EQ(bare.version, std::nullopt);
  EXPECT_EQ(d.get_game_entry("grid").value()->is_steam, true);

  // The lookup finds this row by its text, but "Grid" is no valid slug, so the result is an error
  // and not a missing row.
  raw_exec(file, "UPDATE games SET name = 'Grid' WHERE name = 'grid'");
  auto bad = d.get_game_entry("Grid");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "Invalid column name: Unknown title: Grid");

  ASSERT_TRUE(d.delete_game_entry(catalogue::KnownTitle::Singularity));
  // Deleting a row that is already gone succeeds too.
  ASSERT_TRUE(d.delete_game_entry(catalogue::KnownTitle::Singularity));
  EXPECT_EQ(d.get_game_entry("singularity").value(), std::nullopt);
}

TEST_F(DbFixture, NewsCacheKeepsEachGamesTextAsSaved) {
  auto d = open();
  EXPECT_EQ(d.get_news_cache("grid").value(), std::nullopt);
  const std::string news = R"([{"id":7,"data":{"en":{"title":"T","body":"B"}}}])";
  ASSERT_TRUE(d.save_news_cache("grid", news));
  EXPECT_EQ(d.get_news_cache("grid").value(), news);
  EXPECT_EQ(d.get_news_cache("singularity").value(), std::nullopt);
  // The cache has no table of its own: each text is a config entry under "news_cache:" and the
  // slug.
  EXPECT_EQ(d.get_config("news_cache:grid").value(), news);
}

TEST_F(DbFixture, AuthSessionIsProtectedAtRestAndKeepsCreationTime) {
  auto d = open();
  EXPECT_EQ(d.load_auth_session().value(), std::nullopt);
  // The two times are left empty, since saving sets them itself.
  db::LauncherAuthSession s{"secret-token", "2027-01-01T00:00:00Z",
                            R"({"id":"u1","email":"a@b.c","username":null})", "", ""};
  ASSERT_TRUE(d.save_auth_session(s));
  std::string stored = raw_value(file, "SELECT access_token FROM launcher_auth_session");
  // Searching for the token, not just comparing, also catches it as part of a longer stored text.
  // The user JSON checked next is stored as it was given.
  EXPECT_EQ(stored.find("secret-token"), std::string::npos);
  EXPECT_EQ(raw_value(file, "SELECT user_json FROM launcher_auth_session"),
            R"({"id":"u1","email":"a@b.c","username":null})");
  auto first = d.load_auth_session().value().value();
  EXPECT_EQ(first.access_token, "secret-token");
  // A first save stamps both times with the same value.
  EXPECT_EQ(first.created_at, first.updated_at);
  EXPECT_TRUE(first.created_at.ends_with("+00:00"));

  s.access_token = "second";
  ASSERT_TRUE(d.save_auth_session(s));
  auto second = d.load_auth_session().value().value();
  EXPECT_EQ(second.access_token, "second");
  EXPECT_EQ(second.created_at, first.created_at);
  // first.created_at equals first.updated_at, so this shows that the update time moved on. It
  // needs stamps fine enough to tell two quick saves apart.
  EXPECT_NE(second.updated_at, first.created_at);

  ASSERT_TRUE(d.delete_auth_session());
  ASSERT_TRUE(d.delete_auth_session());
  EXPECT_EQ(d.load_auth_session().value(), std::nullopt);
}

TEST_F(DbFixture, ClearTextTokenStaysReadableAndIsProtectedAtNextSave) {
  auto d = open();
  // Plants a row whose token is in clear text, as no save through the class would leave it.
  raw_exec(file,
           "INSERT INTO launcher_auth_session VALUES (1, 'plain-token', 'x', '{\"id\":\"u\"}', "
           "'c', 'u')");
  auto s = d.load_auth_session().value().value();
  EXPECT_EQ(s.access_token, "plain-token");
  EXPECT_EQ(s.user_json, R"({"id":"u"})");
  ASSERT_TRUE(d.save_auth_session(s));
  EXPECT_NE(raw_value(file, "SELECT access_token FROM launcher_auth_session"), "plain-token");
  // The creation time is carried over exactly as stored, even when it is no date at all.
  EXPECT_EQ(raw_value(file, "SELECT created_at FROM launcher_auth_session"), "c");
  EXPECT_EQ(d.load_auth_session().value()->access_token, "plain-token");
}

// Text written by another program is read only when it is well-formed UTF-8;
// the hex literals put the raw bytes past SQLite's own text handling.
TEST_F(DbFixture, MalformedUtf8TextIsAConversionError) {
  struct Case {
    const char* name;
    const char* hex;
    bool readable;
  };
  // The cases sit on both sides of the limits of UTF-8: F48FBFBF is U+10FFFF and is read, while
  // F4908080 would be U+110000 and is refused.
  const Case cases[] = {
      {"accented", "C3A9", true},
      {"four bytes", "F09F9880", true},
      {"last code point", "F48FBFBF", true},
      {"overlong slash", "C0AF", false},
      {"overlong three bytes", "E080AF", false},
      {"surrogate", "EDA080", false},
      {"above U+10FFFF", "F4908080", false},
      {"lead byte F8", "F8888080", false},
      {"truncated", "E282", false},
      {"lone continuation", "80", false},
  };
  auto d = open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first pass inserts the row and later ones replace its path, so a single row serves every
    // case. Casting a blob to TEXT keeps its bytes unchanged.
    raw_exec(file,
             std::string("INSERT INTO games (name, local_path) VALUES ('grid', CAST(X'") + c.hex +
                 "' AS TEXT)) ON CONFLICT(name) DO UPDATE SET local_path = excluded.local_path");
    auto row = d.get_game_entry("grid");
    // Has to stop the test on a mismatch, because the error is read below only if there is one.
    ASSERT_EQ(row.has_value(), c.readable);
    if (!c.readable) {
      EXPECT_EQ(row.error().message,
                "Conversion error from type Text at index: 3, invalid utf-8 in column local_path");
    }
  }
}

namespace {

// Holds SQLite's exclusive lock on `file` over a connection of its own for `hold`,
// as another launcher in the middle of a write would; `taken` is set once it has it.
void hold_exclusive_lock(const std::filesystem::path& file, std::chrono::milliseconds hold,
                         std::promise<void>& taken) {
  sqlite3* conn = nullptr;
  sqlite3_open(file.c_str(), &conn);
  // EXCLUSIVE takes the lock at once; a plain BEGIN would wait for the first statement that needs
  // it.
  const int rc = sqlite3_exec(conn, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
  // Set even when the lock was not obtained, so that the waiting test cannot hang.
  taken.set_value();
  if (rc == SQLITE_OK) {
    std::this_thread::sleep_for(hold);
    sqlite3_exec(conn, "COMMIT", nullptr, nullptr, nullptr);
  }
  sqlite3_close(conn);
}

}  // namespace

// Two launchers started at the same instant on a fresh home: both create the schema.
TEST_F(DbFixture, TwoProcessesOpenOneFreshFileAtOnce) {
  constexpr int ROUNDS = 5;
  constexpr int PROCESSES = 3;
  for (int round = 0; round < ROUNDS; ++round) {
    SCOPED_TRACE(round);
    // A new name each round, so that the processes meet a file that does not exist yet.
    const auto fresh = dir / ("round" + std::to_string(round) + ".db");
    // A failed expectation inside another process would not count in this one, so each process
    // reports through its exit status: 1 for the open, 2 for the write.
    const auto statuses = run_processes_at_once(PROCESSES, [&](int i) {
      auto d = db::Database::open(fresh.string());
      if (!d) {
        std::fprintf(stderr, "open: %s\n", d.error().message.c_str());
        return 1;
      }
      if (auto w = d->set_config("opened_by_" + std::to_string(i), "yes"); !w) {
        std::fprintf(stderr, "write: %s\n", w.error().message.c_str());
        return 2;
      }
      return 0;
    });
    EXPECT_EQ(statuses, std::vector<int>(PROCESSES, 0));
    // group_concat joins all matching rows, so a version seeded twice would show as "1,1".
    EXPECT_EQ(raw_value(fresh, "SELECT group_concat(value) FROM config WHERE key = 'version'"),
              "1");
    EXPECT_EQ(raw_value(fresh, "SELECT count(*) FROM config WHERE key LIKE 'opened_by_%'"),
              std::to_string(PROCESSES));
    EXPECT_EQ(raw_value(fresh,
                        "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN "
                        "('config', 'games', 'launcher_auth_session')"),
              "3");
  }
}

// Another launcher writing holds the lock for a moment: the version write of an update
// waits for it, and gives up with SQLite's own text only once the wait is over.
TEST_F(DbFixture, StatementsWaitForAnotherWriterUpToTheBusyTimeout) {
  using std::chrono::milliseconds;
  struct Case {
    const char* name;
    milliseconds hold;
    bool stored;
  };
  // The second hold outlasts the timeout by 1.5 seconds, which leaves room to see that the
  // statement gave up before the lock was released.
  const Case cases[] = {
      {"shorter than the wait", milliseconds(400), true},
      {"longer than the wait", db::BUSY_TIMEOUT + milliseconds(1500), false},
  };
  auto d = open();
  // An update without a matching row succeeds silently, so the row must exist for the stored
  // version to prove anything.
  ASSERT_TRUE(
      d.save_game_entry({catalogue::KnownTitle::Grid, {}, {}, "/games/grid", false, "1.0"}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::promise<void> taken;
    std::thread holder(hold_exclusive_lock, file, c.hold, std::ref(taken));
    // Timing starts only once the other connection has tried for the lock; otherwise the update
    // could slip in first.
    taken.get_future().wait();
    const auto start = std::chrono::steady_clock::now();
    auto written = d.update_game_version(catalogue::KnownTitle::Grid, c.name);
    const auto waited = std::chrono::steady_clock::now() - start;
    // Joined before any check: an ASSERT that returned early would destroy a running thread and
    // end the program, and raw_value, which sets no busy timeout, would meet the lock.
    holder.join();
    if (c.stored) {
      EXPECT_TRUE(written.has_value()) << written.error().message;
      // Part of the hold may have passed before the clock was started, hence the 100 ms of slack.
      EXPECT_GE(waited, c.hold - milliseconds(100));
      EXPECT_EQ(raw_value(file, "SELECT version FROM games WHERE name = 'grid'"), c.name);
    } else {
      ASSERT_FALSE(written.has_value());
      EXPECT_EQ(written.error().message, "database is locked");
      EXPECT_GE(waited, db::BUSY_TIMEOUT - milliseconds(100));
      EXPECT_LT(waited, c.hold);
      EXPECT_NE(raw_value(file, "SELECT version FROM games WHERE name = 'grid'"), c.name);
    }
  }
}

// Another launcher keeps SQLite's write lock for as long as it writes: a launcher that
// starts meanwhile opens the complete file and reads it without waiting for that lock.
// A file that the connection may not write still fails to open.
TEST_F(DbFixture, OpenOfACompleteFileNeedsNoWriteLock) {
  (void)open();
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &writer), SQLITE_OK);
  // Closes the connection even when one of the assertions below ends the test early.
  const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> held(writer, sqlite3_close);
  // IMMEDIATE takes the write lock but still lets others read, unlike the EXCLUSIVE used above.
  ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  auto beside = db::Database::open(file.string());
  ASSERT_TRUE(beside.has_value()) << beside.error().message;
  EXPECT_TRUE(beside->get_favorite_games().has_value());
  sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);

  // The schema is complete and needs no change, yet opening must fail: a connection that cannot
  // write is refused here, not at its first save.
  auto read_only = db::Database::open("file:" + file.string() + "?mode=ro");
  ASSERT_FALSE(read_only.has_value());
  EXPECT_EQ(read_only.error().message, "attempt to write a readonly database");
}

// Launchers that share the file each change their own favourite at the same time: a
// favourite one of them set stays in the list until that one takes it out again.
TEST_F(DbFixture, FavouriteTogglesOfTwoProcessesLoseNothing) {
  constexpr int TOGGLES = 150;
  // Toggles come from a user's clicks, with a pause between them. Without one, each process
  // would take SQLite's lock again at once after every commit; the lock does not queue its
  // waiters, so on a busy machine one process could hold off the other past the busy timeout.
  constexpr auto PAUSE = std::chrono::milliseconds(10);
  // Each process changes only the title at its own index, so a slug missing from the list was
  // taken out by the other one.
  const catalogue::KnownTitle titles[] = {catalogue::KnownTitle::Grid,
                                          catalogue::KnownTitle::Singularity};
  (void)open();
  const auto statuses = run_processes_at_once(2, [&](int i) {
    auto d = db::Database::open(file.string());
    if (!d) return 1;
    const std::string slug(catalogue::title_slug(titles[i]));
    int lost = 0;
    for (int n = 0; n < TOGGLES; ++n) {
      if (!d->set_favorite_game(titles[i], true)) return 2;
      std::this_thread::sleep_for(PAUSE);  // the other process toggles meanwhile
      auto list = d->get_favorite_games();
      if (!list) return 3;
      // This would happen if the other process wrote back a list it had read before this favourite
      // was added.
      if (std::find(list->begin(), list->end(), slug) == list->end()) ++lost;
      if (!d->set_favorite_game(titles[i], false)) return 4;
      std::this_thread::sleep_for(PAUSE);
    }
    // Both processes end with their favourite set, so the final list must hold both slugs.
    if (!d->set_favorite_game(titles[i], true)) return 5;
    // Statuses 1 to 5 tell which call failed.
    return lost == 0 ? 0 : 10;
  });
  EXPECT_EQ(statuses, (std::vector<int>{0, 0}));  // 10: a favourite vanished meanwhile
  auto list = open().get_favorite_games();
  ASSERT_TRUE(list.has_value());
  // The order depends on which process set its favourite last, so it is evened out before
  // comparing.
  std::sort(list->begin(), list->end());
  EXPECT_EQ(*list, (std::vector<std::string>{"grid", "singularity"}));
}
