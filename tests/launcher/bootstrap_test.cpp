/*
 * Runs the launcher's start-up against local HTTP servers and checks the resulting app state, the
 * captured log lines and the emitted events. A test first registers routes or prepares database
 * files, then calls boot, which points the options at a fake origin, runs the bootstrap and
 * returns the app. Results of start-up itself are checked right after that, while background work
 * is awaited by polling. Config and data folders are redirected into a temporary directory, so
 * databases seeded there are the ones start-up opens. Booted apps are kept in a list until the
 * fixture's destructor shuts them down.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <thread>

#include <zlib.h>

#include "base/logging.hpp"
#include "db/database.hpp"
#include "fakes/fake_http_server.hpp"
#include "launcher/bootstrap.hpp"
#include "launcher/state.hpp"
#include "support/game_fixtures.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app_handle.hpp"

using namespace kv_launcher_lib;
using namespace std::chrono_literals;

namespace {

// Keeps log lines as "LEVEL target message", the form the needles in the tests rely on. The guard
// is declared last, so it is built after, and destroyed before, the vector and mutex its hook
// writes to. The hook captures this, so a Records object has to stay where it was built.
struct Records {
  std::vector<std::string> lines;
  std::mutex m;
  base::HookGuard guard{[this](base::Level l, std::string_view target, std::string_view msg) {
    std::lock_guard lock(m);
    lines.push_back(std::string(base::level_name(l)) + " " + std::string(target) + " " +
                    std::string(msg));
  }};
  // Matches any part of a line, so a needle can stop before text that varies. It takes m itself,
  // and std::mutex is not recursive: a test holding records.m must release it before calling this.
  bool has(const std::string& needle) {
    std::lock_guard lock(m);
    for (auto& l : lines)
      if (l.find(needle) != std::string::npos) return true;
    return false;
  }
};

struct BootstrapFixture : ::testing::Test {
  // Declared first because the two environment values below are built from it. With them the
  // current database lies at roaming/kv/launcher.db and the legacy one at
  // roaming/.config/kv/launcher.db.
  kv_test::TempDir dir;
  kv_test::ScopedEnv config{"XDG_CONFIG_HOME", (dir / "roaming").string()};
  kv_test::ScopedEnv data{"XDG_DATA_HOME", (dir / "local").string()};
  kv_test::FakeHttpServer server;
  Records records;
  // A closed port unless a test serves the game services itself; none: below
  // the website's built-in origin.
  std::optional<std::string> game_services_origin = "http://127.0.0.1:1";
  // Left empty, the default website origin stays in the options. It is read inside boot, so a test
  // has to set it before booting.
  std::optional<std::string> website_origin;
  std::vector<std::shared_ptr<kv_test::TestAppHandle>> booted;
  // The body runs before any member is destroyed, so the apps are shut down while the server, the
  // log hook and the redirected folders still exist.
  ~BootstrapFixture() override {
    for (auto& app : booted) launcher::bootstrap::shutdown_app(app);
  }

  // Starts from the default options and replaces only what a test must control. The same bound
  // serves as both manifest limits. The manifest outcome is settled when this returns, so callers
  // can read updater_service_available directly. The app is also held in booted, which is why a
  // test may drop the returned pointer.
  std::shared_ptr<kv_test::TestAppHandle> boot(const std::string& origin,
                                               std::chrono::milliseconds bound = 3s,
                                               const std::string& locale = "en") {
    auto app = std::make_shared<kv_test::TestAppHandle>(locale);
    auto options = launcher::bootstrap::default_options();
    options.update_service_origin = origin;
    options.manifest_limits = base::http::Limits{bound, bound};
    options.game_services_origin = game_services_origin;
    if (website_origin) options.website_origin = *website_origin;
    launcher::bootstrap::bootstrap_app_state(app, options);
    booted.push_back(app);
    return app;
  }
  // Register the route before booting, since the manifest is fetched during the boot. The handler
  // copies status and body because it runs after this call has returned.
  void serve_manifest(int status, std::string body) {
    server.server().Get("/manifest",
                        [status, body](const httplib::Request&, httplib::Response& res) {
                          res.status = status;
                          res.set_content(body, "application/json");
                        });
  }
};

}  // namespace

// Three records shrink to one entry: half_life_3 is no known title and is skipped with an error
// line, and the second grid record replaces the first, leaving version "2". An unknown key does
// not make the start offline.
TEST_F(BootstrapFixture, OnlineManifestKeepsKnownTitlesLastRecordWins) {
  serve_manifest(200, R"({"error":false,"data":[
      {"key":"grid","update_data":{"version":"1","update_url":"u","sha256":"s","release_date":"d"}},
      {"key":"half_life_3"},
      {"key":"grid","update_data":{"version":"2","update_url":"u","sha256":"s","release_date":"d"}}]})");
  auto app = boot(server.start());
  auto st = app->app_state();
  ASSERT_TRUE(st);
  EXPECT_TRUE(st->updater_service_available);
  ASSERT_EQ(st->manifest.size(), 1u);
  EXPECT_EQ(st->manifest.at(catalogue::KnownTitle::Grid).update_data->version, "2");
  EXPECT_EQ(*st->startup_notification->lock(), std::nullopt);
  EXPECT_TRUE(
      records.has("ERROR kv_launcher_lib::launcher::bootstrap Failed to parse half_life_3 into "
                  "known title. Old version?"));
  EXPECT_TRUE(records.has("INFO kv_launcher_lib::launcher::bootstrap Db path: "));
}

TEST_F(BootstrapFixture, ManyUnknownKeysAreNamedUpToALimitThenCounted) {
  std::string body = R"({"error":false,"data":[)";
  // Doubled braces are literal ones in fmt, so this yields {"key":"old_0"}, up to old_24. Each
  // piece ends in a comma, and the grid record added below closes the list as valid JSON.
  for (int i = 0; i < 25; ++i) body += fmt::format(R"({{"key":"old_{}"}},)", i);
  serve_manifest(200, body + R"({"key":"grid"}]})");
  auto app = boot(server.start());
  ASSERT_EQ(app->app_state()->manifest.size(), 1u);
  const std::string error = "ERROR kv_launcher_lib::launcher::bootstrap ";
  // The first 20 unknown keys, old_0 to old_19, get a line each; the other 5 of the 25 are only
  // counted.
  EXPECT_TRUE(records.has(error + "Failed to parse old_19 into known title. Old version?"));
  EXPECT_FALSE(records.has(error + "Failed to parse old_20 "));
  EXPECT_TRUE(records.has(error + "5 more keys of no known title in the manifest"));
}

TEST_F(BootstrapFixture, ALongUnknownKeyIsNamedByAnExcerpt) {
  const std::string key = "old_" + std::string(100000, 'k');
  serve_manifest(200, R"({"error":false,"data":[{"key":")" + key + R"("},{"key":"grid"}]})");
  auto app = boot(server.start());
  ASSERT_EQ(app->app_state()->manifest.size(), 1u);
  EXPECT_TRUE(records.has("ERROR kv_launcher_lib::launcher::bootstrap Failed to parse old_kkk"));
  // The key has 4 + 100000 = 100004 bytes. With 99704 reported as left out, 300 bytes of it are
  // shown.
  EXPECT_TRUE(records.has("… (99704 more bytes) into known title. Old version?"));
  // Taken only after the has() calls above, which lock the same mutex.
  std::lock_guard lock(records.m);
  for (const auto& line : records.lines) EXPECT_LT(line.size(), 1000u);
}

TEST_F(BootstrapFixture, EmptyManifestIsStillOnline) {
  serve_manifest(200, R"({"error":false,"data":[]})");
  auto st = boot(server.start())->app_state();
  EXPECT_TRUE(st->updater_service_available);
  EXPECT_TRUE(st->manifest.empty());
}

// Whatever makes the manifest unusable leads to the same offline start: an error status, a body
// that is not JSON, an empty reply, the service's own error flag, a record with incomplete
// update_data, or a repeated field. One bad known record rejects the whole manifest, unlike an
// unknown key, which is merely skipped.
TEST_F(BootstrapFixture, FailedFetchesStartOffline) {
  struct Case {
    int status;
    const char* body;
    const char* record;
  };
  const Case cases[] = {
      {503, "{}", "Failed to fetch launcher manifest: HTTP error: status 503 Service Unavailable"},
      {200, "not json", "Failed to fetch launcher manifest: Request failed: "},
      {204, "", "Failed to fetch launcher manifest: Request failed: "},
      {200, R"({"error":true,"data":[]})",
       "Failed to fetch launcher manifest: Unexpected API error: Unknown error"},
      {200, R"({"error":false,"data":[{"key":"grid","update_data":{"version":"1"}}]})",
       "Request failed: "},
      {200, R"({"error":false,"error":false,"data":[]})", "Request failed: "},
  };
  for (const auto& c : cases) {
    // A fresh server per case lets each one register its own /manifest route.
    kv_test::FakeHttpServer s;
    s.server().Get("/manifest", [&c](const httplib::Request&, httplib::Response& res) {
      res.status = c.status;
      res.set_content(c.body, "application/json");
    });
    auto st = boot(s.start())->app_state();
    EXPECT_FALSE(st->updater_service_available) << c.body;
    EXPECT_TRUE(st->manifest.empty());
    // Copies the notification out, so the lock is held for this statement only.
    auto notice = *st->startup_notification->lock();
    ASSERT_TRUE(notice) << c.body;
    EXPECT_EQ(notice->level, launcher::NotificationLevel::Error);
    EXPECT_EQ(notice->message,
              "No connection to updater services. Installed games can still be launched.");
    EXPECT_TRUE(records.has(c.record)) << c.record;
  }
}

TEST_F(BootstrapFixture, StalledServiceHitsTheBound) {
  server.server().Get("/manifest", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(4s);
    res.set_content(R"({"error":false,"data":[]})", "application/json");
  });
  auto origin = server.start();
  auto started = std::chrono::steady_clock::now();
  auto st = boot(origin, 1s)->app_state();
  // The reply would come after 4s and the bound is 1s. Finishing under 3.5s shows that the fetch
  // gave up by itself and did not wait for the answer.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3500ms);
  EXPECT_FALSE(st->updater_service_available);
}

// The bound is on the connection and on a stall, not on the whole transfer:
// a reply that keeps moving is read to its end even when it takes longer.
TEST_F(BootstrapFixture, SlowButMovingServiceIsStillOnline) {
  const std::string body = R"({"error":false,                                 "data":[]})";
  server.server().Get("/manifest", [body](const httplib::Request&, httplib::Response& res) {
    // Not a compressible type: the server would hold small pieces back in its compressor.
    res.set_chunked_content_provider(
        "application/octet-stream", [body](size_t offset, httplib::DataSink& sink) {
          // offset counts the bytes already sent. Once it reaches the end, done() closes the
          // chunked reply; without it the client would go on waiting for more.
          if (offset >= body.size()) {
            sink.done();
            return true;
          }
          // Pieces of 8 bytes with 300ms before each take the whole reply past 2s, twice the 1s
          // bound, while each single gap stays well inside it.
          std::this_thread::sleep_for(300ms);
          std::size_t n = std::min<std::size_t>(8, body.size() - offset);
          return sink.write(body.data() + offset, n);
        });
  });
  auto st = boot(server.start(), 1s)->app_state();
  EXPECT_TRUE(st->updater_service_available);
}

// Replies are capped after decompression: an endless body or a small gzip
// that inflates to gigabytes ends the fetch instead of exhausting memory.
TEST_F(BootstrapFixture, OversizedRepliesStartOffline) {
  std::string bomb;
  {
    // 64 MiB of zeros is eight times the 8388608-byte cap, yet deflate packs it into a small
    // fraction of that cap. Only a count of the inflated bytes can stop it.
    std::string zeros(64 * 1024 * 1024, '\0');
    z_stream z{};
    // Adding 16 to the window bits of 15 makes zlib write a gzip header and trailer, to match the
    // Content-Encoding sent below.
    deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH can write the
    // whole stream. The string is then cut to the bytes really produced.
    bomb.resize(deflateBound(&z, zeros.size()));
    z.next_in = reinterpret_cast<Bytef*>(zeros.data());
    z.avail_in = static_cast<uInt>(zeros.size());
    z.next_out = reinterpret_cast<Bytef*>(bomb.data());
    z.avail_out = static_cast<uInt>(bomb.size());
    deflate(&z, Z_FINISH);
    bomb.resize(z.total_out);
    deflateEnd(&z);
  }
  kv_test::FakeHttpServer endless;
  endless.server().Get("/manifest", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/json", [](size_t, httplib::DataSink& sink) {
      static const std::string chunk(64 * 1024, ' ');
      // done() is never called, so the body has no end. The write fails once the client has hung
      // up, and returning that false stops the provider.
      return sink.write(chunk.data(), chunk.size());
    });
  });
  kv_test::FakeHttpServer zipped;
  zipped.server().Get("/manifest", [&bomb](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Encoding", "gzip");
    res.set_content(bomb, "application/json");
  });
  for (auto* s : {&endless, &zipped}) {
    // A generous stall bound: only the size cap may end these fetches.
    auto st = boot(s->start(), 20s)->app_state();
    EXPECT_FALSE(st->updater_service_available);
    EXPECT_TRUE(records.has("the body is larger than 8388608 bytes"))
        << ::testing::PrintToString(records.lines);
    std::lock_guard lock(records.m);
    // Emptied so that the second server's message must come from its own fetch. The lock ends with
    // the iteration, before has() is called again.
    records.lines.clear();
  }
}

TEST_F(BootstrapFixture, OfflineNoticeUsesSystemLanguageThenSavedLocaleApplies) {
  {
    // Seeds the saved locale in an inner scope, so this handle is gone before start-up opens the
    // same database.
    std::filesystem::create_directories(dir / "roaming" / "kv");
    auto d = db::Database::open((dir / "roaming" / "kv" / "launcher.db").string());
    ASSERT_TRUE(d);
    ASSERT_TRUE(d->set_config("locale", "fr_CA"));
  }
  auto app = boot("http://127.0.0.1:1", 1s, "de");
  auto notice = *app->app_state()->startup_notification->lock();
  // The notice is in German, the system language, although French is saved: it is composed before
  // the saved locale takes effect. fr_CA is then reduced to "fr" and announced by a single event.
  EXPECT_EQ(notice->message,
            "Die Updates-API konnte nicht erreicht werden. Start im Offline-Modus.");
  EXPECT_EQ(app->translations().current_locale(), "fr");
  auto changed = app->events_named("i18n:locale_changed");
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].payload, "fr");
}

TEST_F(BootstrapFixture, LegacyDatabaseIsMovedOnceAndKeepsContent) {
  auto legacy_dir = dir / "roaming" / ".config" / "kv";
  std::filesystem::create_directories(legacy_dir);
  {
    auto d = db::Database::open((legacy_dir / "launcher.db").string());
    ASSERT_TRUE(d->set_config("favorite_games", R"(["grid"])"));
  }
  auto app = boot("http://127.0.0.1:1", 1s);
  EXPECT_FALSE(std::filesystem::exists(legacy_dir / "launcher.db"));
  EXPECT_TRUE(records.has("Migrated launcher database from legacy path " +
                          (legacy_dir / "launcher.db").string() + " to " +
                          (dir / "roaming" / "kv" / "launcher.db").string()));
  // Reading the favourite back through the app's own database shows that the content moved along
  // with the file.
  EXPECT_EQ(app->app_state()->database->lock()->get_favorite_games().value(),
            std::vector<std::string>{"grid"});

  // A later legacy file is left alone: the new database exists now.
  std::ofstream(legacy_dir / "launcher.db") << "x";
  launcher::bootstrap::migrate_legacy_db(dir / "roaming" / "kv" / "launcher.db");
  EXPECT_TRUE(std::filesystem::exists(legacy_dir / "launcher.db"));
}

TEST_F(BootstrapFixture, InterruptedUpdatesArePutBackAtStartUpUnmarkedBackupsRemoved) {
  namespace gl = kv_test::game_library;
  kv_test::ScopedEnv cache{"XDG_CACHE_HOME", (dir / "cache").string()};
  const auto grid = dir / "games/GRID";
  const auto other = dir / "games/Singularity";
  // Two folders with opposite outcomes: grid holds an update that was cut short and must be rolled
  // back, while the other has a .kv_bak without a marker, so its current file must win over the
  // older copy.
  gl::leave_interrupted_update(grid);
  gl::write_file(other / "Game.exe", "current");
  gl::write_file(other / ".kv_bak/Game.exe", "older");
  {
    std::filesystem::create_directories(dir / "roaming/kv");
    auto d = db::Database::open((dir / "roaming/kv/launcher.db").string());
    ASSERT_TRUE(d);
    for (const auto& [title, path] : {std::pair{catalogue::KnownTitle::Grid, grid},
                                      std::pair{catalogue::KnownTitle::Singularity, other}}) {
      // Start-up learns the install folders from these saved entries, so they have to be stored
      // before the boot.
      ASSERT_TRUE(d->save_game_entry(
          db::GameRecord{title, std::nullopt, std::nullopt, path.string(), false, "1.0"}));
    }
  }
  // The origin is a closed port, so the restoring is shown not to depend on the update service. It
  // is finished when boot returns, as the checks follow without waiting.
  boot("http://127.0.0.1:1", 1s);
  gl::expect_put_back(grid);
  EXPECT_TRUE(
      records.has("INFO kv_launcher_lib::game_updater Restored 3 files of an interrupted "
                  "update in " +
                  grid.string()));
  EXPECT_TRUE(records.has("Restoring " + (grid / "data/a.pak").string()));
  EXPECT_FALSE(std::filesystem::exists(grid / ".kv_bak"));
  // Without the marker the game folder is whole: the backup goes, and says so.
  EXPECT_EQ(gl::read_file(other / "Game.exe"), "current");
  EXPECT_FALSE(std::filesystem::exists(other / ".kv_bak"));
  EXPECT_TRUE(records.has("Removing " + (other / ".kv_bak").string() +
                          ": the game folder is whole without it"));
}

TEST_F(BootstrapFixture, UnmovableLegacyFileIsLoggedAndLeftInPlace) {
  auto legacy_dir = dir / "roaming" / ".config" / "kv";
  std::filesystem::create_directories(legacy_dir);
  std::ofstream(legacy_dir / "launcher.db") << "x";
  // The target folder does not exist, so the rename fails whoever runs it.
  launcher::bootstrap::migrate_legacy_db(dir / "missing" / "launcher.db");
  // The needle stops at the colon, because the system's error text after it differs between
  // platforms.
  EXPECT_TRUE(
      records.has("ERROR kv_launcher_lib::launcher::bootstrap Failed to migrate launcher database "
                  "from legacy path " +
                  (legacy_dir / "launcher.db").string() + " to " +
                  (dir / "missing" / "launcher.db").string() + ": "));
  EXPECT_TRUE(std::filesystem::exists(legacy_dir / "launcher.db"));
}

TEST_F(BootstrapFixture, PollerStartsBeforeTheManifestAndNewsWarmUpFollowsOnlyOnline) {
  std::mutex m;
  std::condition_variable cv;
  bool counts_asked = false;
  std::vector<std::string> news;
  // The game services answer below the website's built-in origin, which the
  // sign-in's address override does not move.
  kv_test::FakeHttpServer game_services;
  kv_test::ScopedEnv moved_website{"WEBSITE_BASE_URL", "http://127.0.0.1:1"};
  game_services.server().Get(
      "/api/v2/data/players_count", [&](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(m);
        counts_asked = true;
        cv.notify_all();
        res.set_content(R"([{"id":4923,"num_of_players":4}])", "application/json");
      });
  // With the game services origin reset below, the player count request goes to the website origin
  // from the options, not to the address in WEBSITE_BASE_URL.
  website_origin = game_services.start();
  game_services_origin.reset();
  bool asked_before_manifest = false;
  server.server().Get("/manifest", [&](const httplib::Request&, httplib::Response& res) {
    std::unique_lock lock(m);
    // Holds the manifest back until the player counts have been asked for, which can only happen
    // if the poller is already running. The predicate also covers a request that came earlier. The
    // 2s wait is shorter than boot's default 3s bound, so a wrong order shows as a false flag and
    // not as a stalled fetch.
    asked_before_manifest = cv.wait_for(lock, 2s, [&] { return counts_asked; });
    res.set_content(R"({"error":false,"data":[]})", "application/json");
  });
  server.server().Get(R"(/titles/(.*)/news)",
                      [&](const httplib::Request& req, httplib::Response& res) {
                        std::lock_guard lock(m);
                        news.push_back(req.matches[1]);
                        res.set_content(R"({"error":false,"data":[]})", "application/json");
                      });
  auto app = boot(server.start());
  EXPECT_TRUE(asked_before_manifest);
  // One deadline shared by both polling loops, so together they wait about 5s at most.
  auto until = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < until && app->events_named("players_updated").empty()) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(app->app_state()->kv_api->player_count(catalogue::KnownTitle::Grid), 4u);
  // need_for_speed_carbon is the last title to be warmed, so its log line means the requests for
  // the others have been made too.
  while (std::chrono::steady_clock::now() < until &&
         !records.has("Saving news cache for 'need_for_speed_carbon'")) {
    std::this_thread::sleep_for(5ms);
  }
  std::lock_guard lock(m);
  // Comparing whole vectors checks the order as well, and that each title was asked for once.
  EXPECT_EQ(news,
            (std::vector<std::string>{
                "tom_clancys_ghost_recon_future_soldier", "transformers_fall_of_cybertron",
                "transformers_war_for_cybertron", "grid", "guitar_hero_3",
                "transformers_revenge_of_the_fallen", "singularity", "need_for_speed_carbon"}));
}

TEST_F(BootstrapFixture, OfflineStartWarmsNoNews) {
  // Atomic because the handler runs on a server thread while the test reads the count.
  std::atomic<int> news{0};
  serve_manifest(503, "{}");
  server.server().Get(R"(/titles/.*)", [&](const httplib::Request&, httplib::Response& res) {
    ++news;
    res.status = 500;
  });
  auto st = boot(server.start())->app_state();
  EXPECT_FALSE(st->updater_service_available);
  // Gives a wrongly started warm-up time to reach the server before the count is read.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(news.load(), 0);
}
