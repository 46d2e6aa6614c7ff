// The whole game update against a fake update service on 127.0.0.1, a real
// SQLite file and real folders.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fakes/fake_http_server.hpp"
#include "game_updater/pipeline.hpp"
#include "launcher/commands/games.hpp"
#include "launcher/interrupted_updates.hpp"
#include "platform/file.hpp"
#include "support/file_tree.hpp"
#include "support/game_fixtures.hpp"
#include "support/raw_sql.hpp"
#include "support/scoped_env.hpp"
#include "support/signed_archive_builder.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app_handle.hpp"

namespace fs = std::filesystem;
namespace gu = kv_launcher_lib::game_updater;
using namespace kv_launcher_lib;
using kv_test::EntrySpec;
using kv_test::raw_exec;

namespace {

// The pair is made at the first call and then shared by the whole test process, so an archive
// signed in one place verifies against the public half handed out in another.
const kv_test::TestKeyPair& primary_key() {
  static const auto k = kv_test::TestKeyPair::generate();
  return k;
}
// A second pair, independent of the first. An archive signed with it can pass only because the
// fixture also lists its public half as `legacy_hex`.
const kv_test::TestKeyPair& legacy_key() {
  static const auto k = kv_test::TestKeyPair::generate();
  return k;
}

// One step as a short text: "Downloading:33", "Finalizing!error text".
std::vector<std::string> steps_of(const std::vector<kv_test::TestAppHandle::Event>& events) {
  // Events of other kinds are skipped, so a test can compare the whole list without caring what
  // else the launcher emits.
  std::vector<std::string> out;
  for (const auto& e : events) {
    if (e.name != "update_progress") continue;
    std::string s = e.payload["step"].get<std::string>();
    // A null progress or error adds nothing to the text: step "Downloading" with progress 33 and
    // no error gives "Downloading:33", and a step with neither stays bare, like "Unpacking".
    if (!e.payload["progress"].is_null())
      s += ":" + std::to_string(e.payload["progress"].get<int>());
    if (!e.payload["error"].is_null()) s += "!" + e.payload["error"].get<std::string>();
    out.push_back(s);
  }
  return out;
}

// Drops the per-piece download events, which depend on how TCP cut the body.
std::vector<std::string> without_pieces(const std::vector<std::string>& steps) {
  std::vector<std::string> out;
  for (const auto& s : steps) {
    // "Downloading:0" stays because it is sent once before the body arrives, whatever the network
    // does. "Downloading:33" may or may not occur, so it is dropped.
    if (s.starts_with("Downloading:") && s != "Downloading:0") continue;
    out.push_back(s);
  }
  return out;
}

// Sets up a game installed at version 1.0, its database row, a fake update service and a manifest
// that offers 2.0. Out of the box `run()` succeeds, so a test changes one thing and looks at the
// result, the emitted events and what is left on disk.
struct UpdateFixture : ::testing::Test {
  // Declared first because the paths and environment settings below are built from it, and so
  // destroyed last, after the database and server that use its files.
  kv_test::TempDir dir;
  kv_test::ScopedEnv runtime_dir{"XDG_RUNTIME_DIR", (dir / "run").string()};
  kv_test::ScopedEnv cache{"XDG_CACHE_HOME", (dir / "cache").string()};
  kv_test::ScopedEnv data{"XDG_DATA_HOME", (dir / "data").string()};
  fs::path db_file = dir / "launcher.db";
  fs::path install = dir / "games/GRID";
  fs::path temp_dir = dir / "cache/kv-launcher-tmp";
  // The updater reaches this folder through XDG_CACHE_HOME, while the tests look at it directly.
  // The lock file lies beside it in `temp_dir`, so removing the work folder leaves the lock in
  // place.
  fs::path work_base = temp_dir / "kv-updater";
  std::shared_ptr<kv_test::TestAppHandle> app = std::make_shared<kv_test::TestAppHandle>();
  launcher::AppState state;
  kv_test::FakeHttpServer server;
  std::string origin;
  // The server's handlers read this member when a request comes in, not when they are registered.
  // It must not change while a download runs.
  std::string archive;
  // `run()` passes these explicitly. Cases that break a key have to have it put back before the
  // next one.
  gu::UpdateKeys keys{primary_key().public_hex(), legacy_key().public_hex()};
  // Requests the update service has answered; the server's thread counts them.
  std::atomic<int> requests = 0;

  // The archive replaces Grid.exe and data/a.pak and adds data/new/b.pak in a folder the old game
  // does not have. It holds no "version" file, which lets a test see what becomes of an old file
  // the update does not mention.
  static kv_test::ArchiveSpec good_spec(const kv_test::TestKeyPair& signer) {
    kv_test::ArchiveSpec spec;
    spec.entries = {{"Grid.exe", "new exe"},
                    {"data/", ""},
                    {"data/a.pak", std::string(200000, 'a'), 0},
                    {"data/new/b.pak", "new b"}};
    // The spec holds a pointer to the key pair, so the signer must still be alive when the archive
    // is built. The callers pass function-local statics.
    spec.signatures = {{&signer}};
    return spec;
  }

  void SetUp() override {
    fs::create_directories(dir / "run");
    // The XDG rules want the runtime folder open to its owner alone, so the mode is set outright
    // instead of being left to the umask.
    fs::permissions(dir / "run", fs::perms::owner_all, fs::perm_options::replace);
    kv_test::write_file(install / "Grid.exe", "old exe");
    kv_test::write_file(install / "data/a.pak", "old a");
    kv_test::write_file(install / "version", "1.0");

    auto d = db::Database::open(db_file.string());
    // A fatal failure in SetUp makes gtest skip the test body, so no test goes on without a
    // database.
    ASSERT_TRUE(d) << d.error().message;
    state.database = std::make_shared<launcher::Locked<db::Database>>(std::move(*d));
    save_row(install.string(), "1.0");

    server.server().Get("/client.zip", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(archive, "application/zip");
    });
    server.server().Get("/chunked.zip", [this](const httplib::Request&, httplib::Response& res) {
      // A chunked reply carries no Content-Length, so the client cannot work out a percentage. A
      // 10000-byte archive goes out as 4096, 4096 and 1808 bytes, and the next call, at offset
      // 10000, ends the body.
      res.set_chunked_content_provider("application/zip", [this](std::size_t offset,
                                                                 httplib::DataSink& sink) {
        if (offset < archive.size()) {
          sink.write(archive.data() + offset, std::min<std::size_t>(4096, archive.size() - offset));
        } else {
          sink.done();
        }
        return true;
      });
    });
    server.server().Get("/redirect-file", [](const httplib::Request&, httplib::Response& res) {
      // Starts as plain HTTP and then points to a local file, to show that the limit on URL
      // schemes also holds for the target of a redirect.
      res.set_redirect("file:///etc/hostname");
    });
    server.server().set_logger(
        [this](const httplib::Request&, const httplib::Response&) { ++requests; });
    // The address is known just from here on, and `set_archive` needs it for the manifest's URL,
    // so that call comes after the start.
    origin = server.start();
    set_archive(good_spec(primary_key()));
  }

  // Builds the archive and rewrites the manifest to match, so checksum and size agree with the
  // bytes served. It replaces the whole entry: a test that wants a wrong checksum or another URL
  // must edit the manifest after this call.
  void set_archive(const kv_test::ArchiveSpec& spec, const std::string& path = "/client.zip") {
    archive = kv_test::build_signed_archive(spec);
    set_manifest(launcher_api_client::UpdateData{"2.0", origin + path, kv_test::sha256_hex(archive),
                                                 archive.size(), "2024-01-01"});
  }

  // Passing nullopt leaves an entry for the game without update data. That is a different failure
  // from an empty manifest, and the updater reports it with another message.
  void set_manifest(std::optional<launcher_api_client::UpdateData> update) {
    state.manifest.clear();
    state.manifest[catalogue::KnownTitle::Grid] =
        launcher_api_client::GameEntry{"grid", std::nullopt, std::nullopt, std::move(update)};
  }

  // Writes over the row that SetUp stored, so a test can change the path or the version at any
  // point. The ASSERT ends this helper alone; the calling test carries on, though marked as
  // failed.
  void save_row(std::optional<std::string> path, std::optional<std::string> version) {
    auto db = state.database->lock();
    ASSERT_TRUE(
        db->save_game_entry(db::GameRecord{catalogue::KnownTitle::Grid, std::nullopt, std::nullopt,
                                           std::move(path), false, std::move(version)}));
  }

  // A failed read, a missing row and a row without a version all come back as nullopt, so compare
  // with a definite version such as "1.0" to prove that the row is still there.
  std::optional<std::string> stored_version() {
    auto db = state.database->lock();
    auto row = db->get_game_entry("grid");
    return row && *row ? (*row)->version : std::nullopt;
  }

  // Holds back all but the first piece of an archive served by serve_held_back
  // until let go, at the latest when the test ends.
  struct HeldBack {
    std::mutex m;
    std::condition_variable cv;
    bool released = false;
    void let_go() {
      {
        // The flag changes under the mutex so that a waiter which has just seen false, but does
        // not sleep yet, cannot miss the wake-up.
        std::lock_guard lock(m);
        released = true;
      }
      cv.notify_all();
    }
  };
  // Shared, because the content provider on the server's thread keeps its own reference and may
  // still be waiting on the condition variable when the test body is over.
  std::shared_ptr<HeldBack> held_back = std::make_shared<HeldBack>();
  // Wakes a handler that still waits before the fixture's members are destroyed. The stall test
  // never lets go itself, so without this its handler would have nothing to wake it.
  void TearDown() override { held_back->let_go(); }

  // Another launcher of the user holds `path`: the updates' lock file, or the
  // folder of a game it updates. Its hold ends with the returned lock.
  static std::optional<platform::FileLock> held_by_another_launcher(const fs::path& path) {
    // Two layers: the outer one carries an error, the inner one is empty if no lock was obtained.
    // Just the outer one is checked here, so callers assert on the returned optional.
    platform::FileExpected<std::optional<platform::FileLock>> lock;
    // A game is locked through its opened folder, so no extra file appears among the game's files.
    // Updates as a whole are locked through a file named by its path.
    if (fs::is_directory(path)) {
      auto folder = platform::open_dir(path);
      lock = folder ? platform::FileLock::try_acquire(std::move(*folder))
                    : std::unexpected(folder.error());
    } else {
      // No update may have run yet, in which case the folder for the lock file does not exist.
      fs::create_directories(path.parent_path());
      // The "other launcher" lives in this same process, so the tests need a lock that also
      // conflicts with a second one taken by the process that holds it.
      lock = platform::FileLock::try_acquire(path);
    }
    EXPECT_TRUE(lock) << path << ": " << lock.error().message();
    return lock ? std::move(*lock) : std::nullopt;
  }

  // Call it after `set_archive`, which would set the URL back. The checksum and size already in
  // the manifest stay right, because the same bytes are served.
  void serve_held_back(const std::string& path) {
    server.server().Get(path, [this](const httplib::Request&, httplib::Response& res) {
      // The length is given up front, so the client knows the total and can tell that the body is
      // incomplete while the rest is held back.
      res.set_content_provider(
          archive.size(), "application/zip",
          [this, held = held_back](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            // The first call, at offset 0, sends at once. The second comes with offset 1000 and
            // blocks the server's thread until `let_go()`.
            if (offset > 0) {
              std::unique_lock lock(held->m);
              held->cv.wait(lock, [&] { return held->released; });
            }
            // For an archive of 201000 bytes this gives 1000 and then 200000. The archive must be
            // longer than 1000 bytes, or the first write would read past its end.
            const std::size_t n = offset == 0 ? 1000 : archive.size() - offset;
            return sink.write(archive.data() + offset, n);
          });
    });
    state.manifest[catalogue::KnownTitle::Grid].update_data->update_url = origin + path;
  }

  gu::UpdateProgressSink sink(const std::string& game_id = "grid") {
    // The lambda keeps its own reference to the handle that is current now. Assigning a new one to
    // `app` later does not redirect a sink that already exists.
    return gu::UpdateProgressSink(
        game_id,
        [app = app](std::string_view e, const nlohmann::ordered_json& p) { app->emit(e, p); });
  }

  // Whether an update could start now; one that could ends at once.
  bool could_start() { return gu::UpdateSession::begin(work_base).has_value(); }

  // Runs the launcher's own command on the calling thread and returns when the update has ended,
  // so a test that needs to act in the middle of an update calls it from a second thread.
  launcher::commands::CommandResult run(const std::string& game_id = "grid") {
    return launcher::commands::games::update_game(app, state, game_id, keys);
  }
};

}  // namespace

TEST(UpdateProgressPayload, KeysInOrderWithNulls) {
  // The dumped text is compared, not the parsed object, so the order of the keys counts too, and
  // an absent error must appear as null instead of being left out.
  EXPECT_EQ(gu::to_json({"grid", gu::UpdateStep::Downloading, 33, std::nullopt}).dump(),
            R"({"game_id":"grid","step":"Downloading","progress":33,"error":null})");
  EXPECT_EQ(
      gu::to_json({"Grid", gu::UpdateStep::Finalizing, std::nullopt, "update aborted: x"}).dump(),
      R"({"game_id":"Grid","step":"Finalizing","progress":null,"error":"update aborted: x"})");
}

TEST(DownloadPercent, TruncatesAndClamps) {
  struct Case {
    std::uint64_t done, total;
    int percent;
  };
  // 666 of 1000 is 66.6 and gives 66; 999 of 1000 gives 99, so 100 is not shown early by rounding.
  // With an unknown total of 0, nothing received is 0 and anything received is 100. More bytes
  // than promised, 1500 of 1000, stays at 100.
  const Case cases[] = {{333, 1000, 33}, {666, 1000, 66}, {1000, 1000, 100},
                        {0, 0, 0},       {5, 0, 100},     {1500, 1000, 100},
                        {1, 3, 33},      {2, 3, 66},      {999, 1000, 99}};
  for (const auto& c : cases)
    EXPECT_EQ(gu::download_percent(c.done, c.total), c.percent) << c.done << "/" << c.total;
}

TEST(ChecksumMatches, IgnoresAsciiCaseOnly) {
  const std::string sum = kv_test::sha256_hex("x");
  std::string upper = sum;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(gu::checksum_matches(sum, upper).has_value());
  EXPECT_TRUE(gu::checksum_matches(sum, sum).has_value());
  // Nothing is trimmed or matched in part: one extra space or newline, a missing first digit, an
  // empty text and the valid sum of other data all fail with the same message.
  for (const std::string& bad :
       {sum + " ", sum + "\n", " " + sum, sum.substr(1), std::string(), kv_test::sha256_hex("y")}) {
    auto r = gu::checksum_matches(sum, bad);
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_EQ(r.error().display(), "checksum verification failed");
  }
}

TEST_F(UpdateFixture, SuccessInstallsStoresTheVersionAndCleansUp) {
  auto r = run();
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_TRUE(r->is_null());

  const auto steps = steps_of(app->events());
  // The pieces are left out here because their number varies from run to run; their percentages
  // are checked separately below.
  EXPECT_EQ(without_pieces(steps),
            (std::vector<std::string>{"CheckingVersion", "Downloading:0", "VerifyingChecksum",
                                      "VerifyingSignature", "Unpacking", "Installing", "Finalizing",
                                      "Done"}));
  // Known length: one event per piece, rising to 100.
  std::vector<int> percents;
  for (const auto& s : steps) {
    // "Downloading:" is 12 characters long, so "Downloading:33" leaves "33" for the conversion.
    if (s.starts_with("Downloading:")) percents.push_back(std::stoi(s.substr(12)));
  }
  ASSERT_GE(percents.size(), 2u);
  // Equal neighbours are allowed: two small pieces can fall within the same percent.
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_EQ(percents.back(), 100);
  for (const auto& e : app->events()) EXPECT_EQ(e.payload["game_id"], "grid");

  EXPECT_EQ(stored_version(), "2.0");
  EXPECT_EQ(kv_test::read_file(install / "Grid.exe"), "new exe");
  EXPECT_EQ(kv_test::read_file(install / "data/a.pak"), std::string(200000, 'a'));
  EXPECT_EQ(kv_test::read_file(install / "data/new/b.pak"), "new b");
  // The old "version" file is not in the archive and goes with the update; keeping it would leave
  // a stale 1.0 beside the new files.
  EXPECT_FALSE(fs::exists(install / "version"));
  EXPECT_FALSE(fs::exists(install / ".kv_bak"));
  EXPECT_FALSE(fs::exists(work_base));
}

TEST_F(UpdateFixture, LegacyKeyAndUnknownLengthAndOldLeftoversAreFine) {
  // Combines three unusual inputs in one run that must still succeed: the second key, a body of
  // unknown length and a work folder that is not empty.
  set_archive(good_spec(legacy_key()), "/chunked.zip");
  save_row(install.string(), std::nullopt);  // no version stored: updated anyway
  kv_test::write_file(work_base / "need_for_speed_carbon/client_files.zip",
                      "leftover of another update");

  // The keys come from the application state when the caller names none.
  EXPECT_EQ(state.update_keys.primary_hex, build_config::GAME_UPDATE_VERIFY_KEY_HEX);
  // This run calls the command without keys, so the test's own public keys have to be in the
  // state; the built-in one would not match the signature.
  state.update_keys = keys;
  auto r = launcher::commands::games::update_game(app, state, "grid");
  ASSERT_TRUE(r.has_value()) << r.error();
  // Compared without `without_pieces`: with no known total there are no percentage events after
  // the opening one.
  EXPECT_EQ(steps_of(app->events()),
            (std::vector<std::string>{"CheckingVersion", "Downloading:0", "VerifyingChecksum",
                                      "VerifyingSignature", "Unpacking", "Installing", "Finalizing",
                                      "Done"}));
  EXPECT_EQ(stored_version(), "2.0");
  EXPECT_FALSE(fs::exists(work_base));
}

// Each case breaks one thing and runs the whole update. The steps seen before the error show how
// far it got, so a check that moves to an earlier or later stage fails here even if its message
// stays the same.
TEST_F(UpdateFixture, EveryFailureEndsWithOneFinalizingEventCarryingTheError) {
  const std::vector<std::string> to_download = {"CheckingVersion", "Downloading:0"};
  // `upto({"VerifyingChecksum"})` gives CheckingVersion, Downloading:0, VerifyingChecksum.
  auto upto = [&](std::initializer_list<const char*> more) {
    std::vector<std::string> s = to_download;
    s.insert(s.end(), more.begin(), more.end());
    return s;
  };
  // `arrange` runs after the common reset and makes the one change. `steps_before` leaves out the
  // closing Finalizing event, and `installed` marks a failure that comes when the new files are
  // already in place.
  struct Case {
    std::string what;
    std::function<void()> arrange;
    std::string game_id;
    std::string error;
    std::vector<std::string> steps_before;
    bool installed = false;
  };
  const std::string backup_file = (install / ".kv_bak").string();
  std::vector<Case> cases = {
      {"wrong case", [] {}, "Grid", "update aborted: Invalid game id", {"CheckingVersion"}},
      {"no manifest entry",
       [&] { state.manifest.clear(); },
       "grid",
       "update aborted: No data for the game in manifest",
       {"CheckingVersion"}},
      {"no update data",
       [&] { set_manifest(std::nullopt); },
       "grid",
       "update aborted: No update data for the game in manifest",
       {"CheckingVersion"}},
      {"no row",
       [&] { raw_exec(db_file, "DELETE FROM games;"); },
       "grid",
       "update aborted: Game is not installed",
       {"CheckingVersion"}},
      {"database unreadable",
       [&] { raw_exec(db_file, "DROP TABLE games;"); },
       "grid",
       "database error",
       {"CheckingVersion"}},
      {"up to date",
       [&] { save_row(install.string(), "2.0"); },
       "grid",
       "update aborted: Game is already up to date",
       {"CheckingVersion"}},
      {"http 404",
       [&] {
         state.manifest[catalogue::KnownTitle::Grid].update_data->update_url =
             origin + "/missing.zip";
       },
       "grid", "update aborted: failed to download update artifact: HTTP 404 Not Found",
       to_download},
      {"redirect to a file",
       [&] {
         state.manifest[catalogue::KnownTitle::Grid].update_data->update_url =
             origin + "/redirect-file";
       },
       "grid", "failed to download update", to_download},
      {"not http",
       [&] {
         state.manifest[catalogue::KnownTitle::Grid].update_data->update_url =
             "file:///etc/hostname";
       },
       "grid", "failed to download update", to_download},
      {"work folder blocked",
       [&] { kv_test::write_file(work_base, "a file where the work folder goes"); }, "grid",
       "filesystem error (`Not a directory (os error 20)`)", to_download},
      {"checksum", [&] { state.manifest[catalogue::KnownTitle::Grid].update_data->sha256 += " "; },
       "grid", "checksum verification failed", upto({"VerifyingChecksum"})},
      {"wrong signer",
       [&] {
         // Static, so the pair outlives the spec that points to it. `set_archive` computes a fresh
         // checksum, which lets the archive pass that step and fail at the signature.
         static const auto stranger = kv_test::TestKeyPair::generate();
         set_archive(good_spec(stranger));
       },
       "grid", "signature verification failed", upto({"VerifyingChecksum", "VerifyingSignature"})},
      {"tampered",
       [&] {
         set_archive(good_spec(primary_key()));
         // One flipped bit, followed by a new checksum over the changed bytes. Without the new
         // checksum the run would stop one step earlier and never reach the signature.
         archive[archive.size() - 30] ^= 1;
         state.manifest[catalogue::KnownTitle::Grid].update_data->sha256 =
             kv_test::sha256_hex(archive);
       },
       "grid", "signature verification failed", upto({"VerifyingChecksum", "VerifyingSignature"})},
      {"primary key setting", [&] { keys.primary_hex = "abc"; }, "grid",
       "verify key configuration error: KV_GAME_UPDATE_VERIFY_KEY_HEX must be 64 hex characters",
       upto({"VerifyingChecksum", "VerifyingSignature"})},
      {"legacy key setting", [&] { keys.legacy_hex = std::string(64, 'f'); }, "grid",
       "verify key configuration error: legacy game update verifying key is invalid",
       upto({"VerifyingChecksum", "VerifyingSignature"})},
      {"unpacking",
       [&] {
         auto spec = good_spec(primary_key());
         // The entry claims a compression method the unpacker does not support. It is signed with
         // the right key, so the refusal comes from unpacking and not from a check before it.
         spec.entries.push_back(EntrySpec("x.bz2", "x", 0).declare_method(12));
         set_archive(spec);
       },
       "grid", "update aborted: Failed to read zip: compression not supported: 12",
       upto({"VerifyingChecksum", "VerifyingSignature", "Unpacking"})},
      {"no install path", [&] { save_row(std::nullopt, "1.0"); }, "grid",
       "update aborted: Game install path is missing",
       upto({"VerifyingChecksum", "VerifyingSignature", "Unpacking", "Installing"})},
      {"backup path is a file", [&] { kv_test::write_file(install / ".kv_bak", "file"); }, "grid",
       "update aborted: update backup failed: backup path is not a directory at " + backup_file,
       upto({"VerifyingChecksum", "VerifyingSignature", "Unpacking", "Installing"})},
      {"storing the version",
       [&] {
         // The trigger lets reads through and aborts the UPDATE, so the run gets as far as storing
         // the version, after the files are installed.
         raw_exec(db_file,
                  "CREATE TRIGGER no_update BEFORE UPDATE ON games BEGIN SELECT RAISE(ABORT, 'read "
                  "only'); END;");
       },
       "grid", "database error: the game files are installed but their version could not be stored",
       upto({"VerifyingChecksum", "VerifyingSignature", "Unpacking", "Installing", "Finalizing"}),
       true},
  };

  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh game folder, row and archive for each case.
    fs::remove_all(install);
    kv_test::write_file(install / "Grid.exe", "old exe");
    kv_test::write_file(install / "version", "1.0");
    // Undoes what an earlier case did to the database: the trigger goes and a dropped table is
    // made again. Both must happen before `save_row` writes the row.
    raw_exec(db_file, "DROP TRIGGER IF EXISTS no_update;");
    raw_exec(db_file,
             "CREATE TABLE IF NOT EXISTS games (name TEXT PRIMARY KEY, banner_url TEXT, logo_url "
             "TEXT, local_path TEXT, "
             "is_steam INTEGER, version TEXT);");
    save_row(install.string(), "1.0");
    keys = gu::UpdateKeys{primary_key().public_hex(), legacy_key().public_hex()};
    // Also restores the manifest that an earlier case may have cleared or edited, so it has to
    // come before `arrange`.
    set_archive(good_spec(primary_key()));
    // A new handle starts with no events; with the old one, the steps and errors of earlier cases
    // would be counted again.
    app = std::make_shared<kv_test::TestAppHandle>();

    c.arrange();
    auto r = run(c.game_id);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.error);

    auto steps = without_pieces(steps_of(app->events()));
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back(), "Finalizing!" + c.error);
    steps.pop_back();
    EXPECT_EQ(steps, c.steps_before);
    int with_error = 0;
    // Each comparison adds 0 or 1, so the sum is the number of events with an error. It must be 1:
    // an error reported at the failing step and again at the end would give 2.
    for (const auto& e : app->events()) with_error += !e.payload["error"].is_null();
    EXPECT_EQ(with_error, 1);
    // The id comes back exactly as the caller passed it, even the rejected "Grid", so the caller
    // can match the event to its request.
    for (const auto& e : app->events()) EXPECT_EQ(e.payload["game_id"], c.game_id);

    // Holds for the blocked work folder as well, where a plain file stood at this path.
    EXPECT_FALSE(fs::exists(work_base));
    if (c.installed) {
      // Nothing half done: the new files in place, no backup left to trip over.
      EXPECT_EQ(kv_test::read_file(install / "Grid.exe"), "new exe");
      EXPECT_FALSE(fs::exists(install / ".kv_bak"));
      // The row still says 1.0 although the files are new, so the next attempt is not turned away
      // as up to date and can install again.
      EXPECT_EQ(stored_version(), "1.0");
    } else if (c.what != "backup path is a file") {
      EXPECT_EQ(kv_test::read_file(install / "Grid.exe"), "old exe");
      EXPECT_EQ(kv_test::read_file(install / "version"), "1.0");
    }
  }
}

TEST_F(UpdateFixture, DownloadRefusedStatusCreatesNoArchive) {
  // The test does not create the folder "w"; the download has to make it.
  const fs::path target = dir / "w/client_files.zip";
  auto r = gu::download_update_archive(sink(), origin + "/missing.zip", target);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(),
            "update aborted: failed to download update artifact: HTTP 404 Not Found");
  EXPECT_FALSE(fs::exists(target));

  auto ok = gu::download_update_archive(sink(), origin + "/client.zip", target);
  ASSERT_TRUE(ok.has_value());
  // The download hands back the SHA-256 of the bytes it received, the value the checksum step
  // compares with the manifest.
  EXPECT_EQ(*ok, kv_test::sha256_hex(archive));
  EXPECT_EQ(kv_test::read_file(target), archive);
}

// The first update is stopped in the middle of its download by the held-back server, which gives a
// steady moment to try others against it.
TEST_F(UpdateFixture, ASecondUpdateIsRefusedWhileOneRuns) {
  serve_held_back("/slow.zip");

  auto first = std::async(std::launch::async, [&] { return run(); });
  // The first piece's event follows the opening "Downloading:0".
  auto downloading = [&] {
    int n = 0;
    // Counts events instead of looking for a percentage: in an archive of over 100000 bytes the
    // first 1000 are less than 1 percent, so the first piece also reads "Downloading:0".
    for (const auto& s : steps_of(app->events())) n += s.starts_with("Downloading:");
    return n >= 2;
  };
  while (!downloading()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(fs::exists(work_base / "grid/client_files.zip"));
  EXPECT_FALSE(could_start());

  const auto events_before = app->events().size();
  // The second id has no manifest entry, yet the answer is "already running". The check for a
  // running update therefore comes before the look at the manifest, and it covers all games, not
  // just the same one.
  for (const char* id : {"grid", "need_for_speed_carbon"}) {
    auto second = run(id);
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error(), "update aborted: Another update is already running");
  }
  // The refusals leave the running update's events and work folder alone.
  EXPECT_EQ(app->events().size(), events_before);
  EXPECT_TRUE(fs::exists(work_base / "grid/client_files.zip"));

  // Must come before `first.get()`, which would otherwise wait for a download that nothing
  // releases.
  held_back->let_go();
  auto r = first.get();
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(stored_version(), "2.0");
  EXPECT_TRUE(could_start());

  // Once it has ended, the next update may run (and finds nothing to do).
  auto again = run();
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), "update aborted: Game is already up to date");
}

TEST_F(UpdateFixture, AnUpdateOfAnotherLauncherOfTheUserBlocksToo) {
  // Another launcher holds the lock file beside the work folder.
  auto theirs = held_by_another_launcher(temp_dir / "kv-updater.lock");
  ASSERT_TRUE(theirs);
  kv_test::write_file(work_base / "grid/client_files.zip", "theirs");

  auto r = run();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "update aborted: Another update is already running");
  // A refusal is returned to the caller but sends no event, since an event for "grid" would look
  // like the end of the update that is really running.
  EXPECT_TRUE(app->events().empty());
  EXPECT_EQ(kv_test::read_file(work_base / "grid/client_files.zip"), "theirs");

  theirs.reset();
  ASSERT_TRUE(run().has_value());
}

TEST_F(UpdateFixture, AnUnusableLockFileStopsUpdatesAndTheStartUpRepairTouchesNothing) {
  namespace gl = kv_test::game_library;
  // Cannot be opened as the lock file, as one of another owner cannot either.
  const fs::path lock_file = temp_dir / "kv-updater.lock";
  // A folder at the lock file's path makes opening it fail, which is an error and not the same as
  // a lock held by someone else.
  fs::create_directories(lock_file);
  // What a running update of another launcher has in its folders.
  kv_test::write_file(work_base / "grid/unpacked/data/a.pak", "theirs");
  gl::leave_interrupted_update(install);
  auto untouched = [&] {
    // A repair would bring back data/a.pak and remove the marker, and an update would clear the
    // work folder, so these three checks together show that neither went ahead.
    EXPECT_EQ(kv_test::read_file(work_base / "grid/unpacked/data/a.pak"), "theirs");
    EXPECT_TRUE(fs::exists(install / ".kv_bak/.kv_restore_pending"));
    EXPECT_FALSE(fs::exists(install / "data/a.pak"));
  };

  launcher::restore_interrupted_updates(*state.database->lock());  // a second start-up
  untouched();

  auto r = run();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "update aborted: the update lock file " + lock_file.string() +
                           " cannot be used (Is a directory (os error 21)); remove it if no other "
                           "launcher is running, then try again");
  // Unlike the "already running" refusal, this one does send its closing event, as no other
  // update's progress could be mistaken for it.
  EXPECT_EQ(steps_of(app->events()), std::vector<std::string>{"Finalizing!" + r.error()});
  EXPECT_EQ(requests, 0);
  untouched();

  fs::remove(lock_file);
  ASSERT_TRUE(run().has_value());
  EXPECT_EQ(stored_version(), "2.0");
  EXPECT_FALSE(fs::exists(work_base));
}

TEST_F(UpdateFixture, ALinkPlantedAtTheWorkFolderIsNeverFollowed) {
  const fs::path outside = dir / "documents";
  // The names copy the updater's own layout. Through a link at the work folder,
  // grid/unpacked/Grid.exe is where it would unpack; through a link at the "grid" folder,
  // unpacked/data/a.pak is. Following either link would change or delete one of these files.
  const kv_test::Tree theirs = {{"notes.txt", "mine"},
                                {"unpacked/data/a.pak", "mine too"},
                                {"grid/unpacked/Grid.exe", "mine as well"}};
  for (const fs::path& planted : {work_base, work_base / "grid"}) {
    SCOPED_TRACE(planted);
    fs::remove_all(outside);
    fs::remove_all(work_base);
    for (const auto& [k, v] : theirs) kv_test::write_file(outside / k, v);
    fs::create_directories(planted.parent_path());
    fs::create_directory_symlink(outside, planted);
    // The first pass stored 2.0; without going back to 1.0 the second would stop as up to date
    // before it touched the link.
    save_row(install.string(), "1.0");

    auto r = run();
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(kv_test::read_file(install / "data/new/b.pak"), "new b");
    EXPECT_EQ(kv_test::snapshot(outside), theirs);
    // `symlink_status` looks at the link itself. A plain `exists` follows it, and would report a
    // link left behind with a missing target as gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(work_base)));
  }
}

TEST_F(UpdateFixture, WorkGoesToAnOwnerOnlyFolderOnDiskNeverTheRuntimeFolder) {
  // The runtime folder is a small RAM-backed tmpfs: nothing of the update goes there.
  ASSERT_EQ(gu::updater_work_dir().value(), work_base);
  ASSERT_TRUE(run().has_value());
  EXPECT_TRUE(fs::is_empty(dir / "run"));
  EXPECT_EQ(fs::status(temp_dir).permissions(), fs::perms::owner_all);
  // The lock file stays after the update while the work folder beside it goes.
  EXPECT_TRUE(fs::exists(temp_dir / "kv-updater.lock"));
}

TEST_F(UpdateFixture, ALauncherWithOtherFoldersUpdatingTheSameGameBlocks) {
  // Another launcher of the user, with another cache folder, holds the game's folder.
  auto theirs = held_by_another_launcher(install);
  ASSERT_TRUE(theirs);
  auto r = run();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "update aborted: Another update is already running");
  EXPECT_EQ(kv_test::read_file(install / "Grid.exe"), "old exe");
  EXPECT_EQ(stored_version(), "1.0");
  theirs.reset();
  ASSERT_TRUE(run().has_value());
}

TEST_F(UpdateFixture, AMissingInstallFolderFailsBeforeTheDownloadAndIsNeverCreated) {
  // A name that is not UTF-8, stored as read with a replacement character.
  const fs::path real = dir /
                        "games/Gr\xE9"
                        "d";
  // The files now sit under a name with the lone byte E9, while the row will hold the three bytes
  // EF BF BD in its place, so the stored path leads nowhere. Both literals are split before the
  // "d", which would otherwise be read as part of the hex escape.
  fs::rename(install, real);
  const fs::path phantom = dir /
                           "games/Gr\xEF\xBF\xBD"
                           "d";
  save_row(phantom.string(), "1.0");

  auto r = run();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "update aborted: Game install folder not found");
  EXPECT_EQ(without_pieces(steps_of(app->events())),
            (std::vector<std::string>{"CheckingVersion",
                                      "Finalizing!update aborted: Game install folder not found"}));
  // The folder is checked before anything is fetched, so a wrong path costs no download.
  EXPECT_EQ(requests, 0);
  EXPECT_FALSE(fs::exists(phantom));
  EXPECT_EQ(kv_test::read_file(real / "Grid.exe"), "old exe");
  EXPECT_EQ(stored_version(), "1.0");
}

TEST_F(UpdateFixture, AnInterruptedUpdateIsPutBackBeforeTheNextCanFail) {
  namespace gl = kv_test::game_library;
  gl::leave_interrupted_update(install);
  // The archive does not have this checksum, so the run fails after the download. The earlier
  // update must have been put back by then, whatever becomes of this one.
  state.manifest[catalogue::KnownTitle::Grid].update_data->sha256 = std::string(64, '0');
  auto r = run();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "checksum verification failed");
  gl::expect_put_back(install);
  EXPECT_EQ(stored_version(), "1.0");

  // A file that cannot go back ends the update before anything is fetched.
  gl::leave_interrupted_update(install);
  // Turns data/a.pak into a folder with a file in it, so the old file cannot be moved back to its
  // name.
  gl::write_file(install / "data/a.pak/inner", "in the way");
  // The first run did download; the count starts again so that the check below covers the second
  // run alone.
  requests = 0;
  r = run();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "update aborted: files of an earlier failed update wait in " +
                           (install / ".kv_bak").string() +
                           " and could not be put back: Is a directory (os error 21)");
  EXPECT_EQ(requests, 0);
  // The backup copy and its marker both stay, so the old file is not lost and a later attempt can
  // still put it back.
  EXPECT_EQ(kv_test::read_file(install / ".kv_bak/data/a.pak"), "old a");
  EXPECT_TRUE(fs::exists(install / ".kv_bak/.kv_restore_pending"));
}

TEST_F(UpdateFixture, TheStartUpRepairWaitsForTheLocksOfAnUpdate) {
  namespace gl = kv_test::game_library;
  gl::leave_interrupted_update(install);
  // The temporary lock lives to the end of the statement, so the database stays locked for the
  // whole repair.
  auto repair = [&] { launcher::restore_interrupted_updates(*state.database->lock()); };
  auto untouched = [&] {
    EXPECT_TRUE(fs::exists(install / ".kv_bak/.kv_restore_pending"));
    EXPECT_FALSE(fs::exists(install / "data/a.pak"));
  };

  // Another launcher of the user updates this game, or some game.
  for (const fs::path& held : {install, temp_dir / "kv-updater.lock"}) {
    SCOPED_TRACE(held);
    // Released at the end of each pass, so the second pass tests the updates' lock with the game's
    // folder free again.
    auto theirs = held_by_another_launcher(held);
    ASSERT_TRUE(theirs);
    repair();
    untouched();
  }

  repair();
  gl::expect_put_back(install);
  // The repair must not keep the updates' lock, or the launcher could not update anything after
  // its start.
  EXPECT_TRUE(could_start());
}

TEST_F(UpdateFixture, ADownloadThatStallsFailsInsteadOfHoldingTheUpdateForever) {
  serve_held_back("/stalled.zip");
  base::http::Limits limits;
  // The server sends 1000 bytes and then nothing, so one second of silence is enough to end the
  // download.
  limits.stall = std::chrono::seconds(1);
  const auto started = std::chrono::steady_clock::now();
  auto r = gu::download_update_archive(sink(), origin + "/stalled.zip", dir / "w/client_files.zip",
                                       nullptr, limits);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), "failed to download update");
  // Far above the one-second limit, so a slow machine still passes, but a download that waits for
  // the server does not.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

TEST(UpdateSession, OneAtATimeARestartWaitsForItAndHoldsBackTheNext) {
  kv_test::TempDir dir;
  const fs::path base = dir / "kv-updater";
  auto begun = gu::UpdateSession::begin(base);
  ASSERT_TRUE(begun.has_value());
  // In an optional, so that the test can destroy the moved-from session at a chosen moment.
  std::optional<gu::UpdateSession> first(std::move(*begun));
  EXPECT_EQ(first->archive_file("grid"), base / "grid/client_files.zip");
  EXPECT_EQ(first->unpacked_dir("grid"), base / "grid/unpacked");
  kv_test::write_file(first->archive_file("grid"), "partial");

  // A refused session leaves the running one's folder alone; a moved-from one ends nothing.
  EXPECT_FALSE(gu::UpdateSession::begin(base).has_value());
  // The running update moves to a new owner. Destroying the old object next must neither free the
  // slot nor delete the work folder, which the two checks after it confirm.
  gu::UpdateSession running = std::move(*first);
  first.reset();
  EXPECT_FALSE(gu::UpdateSession::begin(base).has_value());
  EXPECT_EQ(kv_test::read_file(base / "grid/client_files.zip"), "partial");

  // The call blocks until the running session ends, so it needs its own thread. It takes no
  // folder: the hold covers the process's sessions whatever their work folder.
  auto restart =
      std::async(std::launch::async, [] { return gu::UpdateSession::hold_for_restart(); });
  // A timeout shows that the restart is still waiting. `launch::async` matters here, as a deferred
  // task would report another status and never start.
  EXPECT_EQ(restart.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
      << "restart during a game update";
  running.end();
  EXPECT_FALSE(fs::exists(base)) << "the work folder goes when the session ends";
  // Keeps the hold in an optional so that it can be released by hand below.
  std::optional<gu::RestartHold> hold(restart.get());

  // While a restart is held, `begin` waits instead of failing at once as it does during a running
  // update, so this too needs its own thread.
  auto next =
      std::async(std::launch::async, [&] { return gu::UpdateSession::begin(base).has_value(); });
  EXPECT_EQ(next.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
      << "an update started while a restart waits";
  // Releasing the hold lets the waiting `begin` go on, as when a restart does not take place; it
  // must then succeed.
  hold.reset();
  EXPECT_TRUE(next.get());
}
