/*
 * Runs the online count, session list and news commands against two in-process HTTP servers and a
 * real database, checking the answer, the cache row and the log records together. The server
 * handlers record a news or sessions request under a mutex, then hand it to a reply function that
 * a test can swap between calls. Player counts arrive through the client's background pass, so the
 * count test first waits on a promise set by its event. A news answer may come from the cache
 * while a refresh runs behind it, which is why several tests poll for the outcome instead of
 * expecting it when the call returns.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include <fmt/format.h>

#include "base/json/write.hpp"
#include "fakes/fake_http_server.hpp"
#include "launcher/commands/content.hpp"
#include "launcher/commands/mod.hpp"
#include "support/game_fixtures.hpp"
#include "support/raw_sql.hpp"

using namespace kv_launcher_lib;
using namespace std::chrono_literals;
using kv_test::game_library::LogCapture;
using kv_test::game_library::StateFixture;
using nlohmann::ordered_json;

namespace {

constexpr std::string_view CONTENT = "kv_launcher_lib::launcher::commands::content";
constexpr std::string_view SESSIONS = "kv_launcher_lib::kv_api_client::sessions";

// Differs from the server's reply in both id and text, so an answer equal to this must have come
// from the cache row.
const char* NEWS_A = R"([{"id":1,"data":{"en":{"title":"Old","body":"old"}}}])";
const char* REPLY_B =
    R"({"error":false,"msg":"ignored","data":[{"id":2,"extra":1,"data":{"en":{"title":"New","body":"Hi"},"de":{"title":"Neu","body":"Hallo"}}}]})";
// REPLY_B after it has been read and written again: the envelope and the "extra" field are gone,
// and "de" precedes "en" although the reply sent them the other way round. Tests compare this text
// byte for byte with the answer and with the cache row.
const char* NEWS_B =
    R"([{"id":2,"data":{"de":{"title":"Neu","body":"Hallo"},"en":{"title":"New","body":"Hi"}}}])";

struct ContentFixture : ::testing::Test, StateFixture {
  kv_test::FakeHttpServer update_service;
  kv_test::FakeHttpServer game_services;
  LogCapture logs;
  // Guards the two request lists below, which server threads fill while the test thread reads
  // them.
  std::mutex m;
  std::vector<std::string> news_targets;  // raw request targets, in arrival order
  std::vector<std::string> sessions_paths;
  // Not guarded by the mutex, so replace it only while no news request is being served. The same
  // goes for sessions_reply.
  std::function<void(const httplib::Request&, httplib::Response&)> news_reply =
      [](const httplib::Request&, httplib::Response& res) {
        res.set_content(REPLY_B, "application/json");
      };
  std::function<void(httplib::Response&)> sessions_reply = [](httplib::Response& res) {
    res.set_content(R"({"amount":0,"data":[]})", "application/json");
  };

  ContentFixture() {
    update_service.server().Get(R"(/titles/.*)",
                                [this](const httplib::Request& req, httplib::Response& res) {
                                  {
                                    // The lock ends before the reply runs. A slow reply, like the
                                    // one in the warm-up test, would otherwise block
                                    // news_requests() while it sleeps.
                                    std::lock_guard lock(m);
                                    news_targets.push_back(req.target);
                                  }
                                  news_reply(req, res);
                                });
    game_services.server().Get(R"(/api/v2/titles/.*)",
                               [this](const httplib::Request& req, httplib::Response& res) {
                                 {
                                   std::lock_guard lock(m);
                                   sessions_paths.push_back(req.path);
                                 }
                                 sessions_reply(res);
                               });
    // The count test reads these entries back as 7 for "grid" and 2 for "tom_clancys_endwar". A
    // title without an entry counts as 0.
    game_services.server().Get(
        "/api/v2/data/players_count", [](const httplib::Request&, httplib::Response& res) {
          res.set_content(R"([{"id":4923,"num_of_players":7},{"id":0,"num_of_players":2}])",
                          "application/json");
        });
    state->launcher_api.base_url = update_service.start();
    state->updater_service_available = true;
    kv_api_client::Options options;
    // Leaves room for one pass per test. A second "players_updated" would call set_value() again
    // on the same promise, which throws std::future_error.
    options.pause = 1h;
    state->kv_api = kv_api_client::KvApiClient::create(
        [this](std::string_view event, const ordered_json&) {
          if (event == "players_updated") first_pass.set_value();
        },
        game_services.start() + "/api/v2", options);
  }
  // Stops the client while the servers, the promise and the state it uses still exist, since
  // members and bases are destroyed after this body has run.
  ~ContentFixture() override { state->kv_api->stop(); }

  std::promise<void> first_pass;

  launcher::commands::CommandResult call(const std::string& name, const ordered_json& args) {
    // The outer value() throws for a name the dispatcher doesn't know, so a mistyped command can't
    // pass for one that answered with an error.
    return kv_test::dispatch(app, name, args).value();
  }
  launcher::commands::CommandResult news(const std::string& id) {
    return call("get_game_news", {{"gameId", id}});
  }
  // The answer as the page reads it.
  std::string news_text(const std::string& id) {
    auto answer = news(id);
    return answer ? base::json::write(*answer) : "error: " + answer.error();
  }

  std::optional<std::string> cache_row(const std::string& id) {
    auto db = state->database->lock();
    // value() throws on a database error, so an empty result means just that there is no row.
    return db->get_config("news_cache:" + id).value();
  }
  void put_cache_row(const std::string& id, const std::string& text) {
    auto db = state->database->lock();
    // A failed assertion returns from this helper alone; the calling test is marked failed but
    // carries on.
    ASSERT_TRUE(db->set_config("news_cache:" + id, text));
  }
  std::size_t news_requests() {
    std::lock_guard lock(m);
    return news_targets.size();
  }
  // Background work reports only through the cache and the log.
  bool eventually(const std::function<bool()>& done, std::chrono::milliseconds within = 5s) {
    auto until = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < until) {
      if (done()) return true;
      std::this_thread::sleep_for(5ms);
    }
    // One last look after the deadline, so a condition that came true during the final sleep still
    // counts.
    return done();
  }
  std::vector<std::string> content_records() { return logs.messages(base::Level::Debug, CONTENT); }
};

}  // namespace

TEST_F(ContentFixture, OnlineCountByExactSlug) {
  // The counts are filled by the background pass, so asking before it has reported could find none
  // yet.
  ASSERT_EQ(first_pass.get_future().wait_for(5s), std::future_status::ready);
  EXPECT_EQ(call("get_game_online_count", {{"gameId", "grid"}}), ordered_json(7));
  EXPECT_EQ(call("get_game_online_count", {{"gameId", "tom_clancys_endwar"}}), ordered_json(2));
  EXPECT_EQ(call("get_game_online_count", {{"gameId", "singularity"}}), ordered_json(0));
  // Ids are compared as they stand: neither case nor surrounding space is forgiven, and an empty
  // id is an error, not a count of 0.
  for (const char* bad : {"GRID", " grid", ""}) {
    EXPECT_EQ(call("get_game_online_count", {{"gameId", bad}}),
              std::unexpected(std::string("Invalid game id")));
  }
  EXPECT_FALSE(call("get_game_online_count", ordered_json::object()));
}

TEST_F(ContentFixture, SessionsOnlyForTitlesWithAKey) {
  // One id is a number and the other a string, the second entry has no extra data, and it carries
  // a field the answer must leave out. The first has 9 players for 8 places, which is passed on as
  // it is.
  sessions_reply = [](httplib::Response& res) {
    res.set_content(
        R"({"amount":2,"data":[{"id":42,"game_type":1,"max_players":8,"players":9,"extra_data":{"map":"Kaon","host":"Ab"}},)"
        R"({"id":"x7","game_type":0,"max_players":4,"players":1,"note":"dropped"}]})",
        "application/json");
  };
  // A valid title without a sessions key answers with an empty list, while a wrongly cased id is
  // an error. The path check at the end shows that neither led to a request.
  EXPECT_EQ(call("get_game_sessions", {{"gameId", "grid"}}), ordered_json::array());
  EXPECT_EQ(call("get_game_sessions", {{"gameId", "Guitar_Hero_3"}}),
            std::unexpected(std::string("Invalid game id")));
  auto answer = call("get_game_sessions", {{"gameId", "guitar_hero_3"}});
  ASSERT_TRUE(answer) << answer.error();
  // The extra data goes out as the text it came as.
  EXPECT_EQ(
      base::json::write(*answer),
      R"([{"id":"42","game_type":1,"max_players":8,"players":9,"extra_data":{"map":"Kaon","host":"Ab"}},)"
      R"({"id":"x7","game_type":0,"max_players":4,"players":1,"extra_data":null}])");
  // That record is for lists longer than the page is given; two sessions fit.
  EXPECT_FALSE(logs.contains("sessions listed for"));
  std::lock_guard lock(m);
  // The request uses the service's own key, "gh3_pc", in place of the launcher's slug
  // "guitar_hero_3".
  EXPECT_EQ(sessions_paths, std::vector<std::string>{"/api/v2/titles/gh3_pc/sessions"});
}

TEST_F(ContentFixture, ThePageGetsTheFirstSessionsAndTheLogHowManyWereListed) {
  std::string listed = R"({"amount":1,"data":[)";
  // Sessions may also come as arrays, with the values in the order id, game type, maximum players,
  // players, extra data. The stated amount of 1 doesn't match the 600 entries and has no effect on
  // the answer.
  for (int i = 0; i < 600; ++i) listed += fmt::format("{}[{},1,8,1,null]", i > 0 ? "," : "", i);
  std::string body = listed + "]}";
  // Captured by reference, so assigning a new text to body further down changes the next reply
  // without a new handler.
  sessions_reply = [&body](httplib::Response& res) { res.set_content(body, "application/json"); };
  auto answer = call("get_game_sessions", {{"gameId", "guitar_hero_3"}});
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_TRUE(answer->is_array());
  ASSERT_EQ(answer->size(), 500u);
  EXPECT_EQ((*answer)[0]["id"], "0");
  EXPECT_EQ((*answer)[499]["id"], "499");
  EXPECT_TRUE(
      logs.contains("600 sessions listed for 'guitar_hero_3', the first 500 handed to the page"));
  // A session past those handed on must read as well.
  body = listed + R"(,[-1,1,8,1,null]]})";
  // The added entry has the id -1 and sits in place 601, beyond the 500 handed on. It still fails
  // the whole list, because the entries are read before the list is cut.
  EXPECT_EQ(call("get_game_sessions", {{"gameId", "guitar_hero_3"}}),
            std::unexpected(std::string("Request failed: error decoding response body")));
}

TEST_F(ContentFixture, SessionFailuresRejectWithTheirText) {
  struct Case {
    int status;
    const char* body;
    const char* error;
  };
  // A missing amount, a fractional amount and a body that isn't JSON all end in the same decoding
  // text. Only the 404 names its status.
  const Case cases[] = {
      {404, "nope", "HTTP error: status 404 Not Found"},
      {200, R"({"data":[]})", "Request failed: error decoding response body"},
      {200, R"({"amount":0.5,"data":[]})", "Request failed: error decoding response body"},
      {200, "<html>", "Request failed: error decoding response body"},
  };
  for (const auto& c : cases) {
    // Capturing the loop variable by reference works because the call below has its answer before
    // the loop moves on.
    sessions_reply = [&c](httplib::Response& res) {
      res.status = c.status;
      res.set_content(c.body, "application/json");
    };
    EXPECT_EQ(call("get_game_sessions", {{"gameId", "need_for_speed_carbon"}}),
              std::unexpected(std::string(c.error)))
        << c.body;
  }
  // The whole list is compared, so this also shows that the three decoding failures left no record
  // under this log target.
  EXPECT_EQ(logs.messages(base::Level::Debug, SESSIONS),
            std::vector<std::string>{"sessions request failed " + game_services.origin() +
                                     "/api/v2/titles/nfs_c_pc/sessions -> 404 Not Found"});
  // With the server gone the request fails while connecting. The rest of that text depends on the
  // system, so only the prefix is checked.
  game_services.stop();
  auto unreachable = call("get_game_sessions", {{"gameId", "need_for_speed_carbon"}});
  ASSERT_FALSE(unreachable);
  EXPECT_TRUE(unreachable.error().starts_with("Request failed: ")) << unreachable.error();
}

TEST_F(ContentFixture, CachedNewsIsAnsweredAndRefreshedBehind) {
  put_cache_row("grid", NEWS_A);
  // The old text is returned although the server already offers the new one: a hit doesn't wait
  // for the refresh.
  EXPECT_EQ(news_text("grid"), NEWS_A);
  EXPECT_TRUE(eventually([&] { return cache_row("grid") == NEWS_B; }));
  EXPECT_EQ(content_records(), (std::vector<std::string>{"Returning cached news for 'grid'",
                                                         "Refreshing news cache for 'grid'"}));
  // An empty cached list is a hit too, and a failed refresh leaves the cache alone.
  put_cache_row("grid", "[]");
  news_reply = [](const httplib::Request&, httplib::Response& res) { res.status = 500; };
  EXPECT_EQ(news_text("grid"), "[]");
  // Wait for the failure record before looking at the row. Checked at once, the row would still
  // read "[]" whatever the refresh went on to do.
  EXPECT_TRUE(eventually([&] {
    return logs.contains(
        "Background news refresh failed for 'grid': HTTP error: status 500 Internal Server Error");
  }));
  EXPECT_EQ(cache_row("grid"), "[]");
}

TEST_F(ContentFixture, MissesFetchOnlineAndStayEmptyOffline) {
  // On a miss the fetch happens within the call, so the row can be checked straight afterwards
  // without polling.
  EXPECT_EQ(news_text("grid"), NEWS_B);
  EXPECT_EQ(cache_row("grid"), NEWS_B);
  // A row that is not a news list counts as no cache.
  put_cache_row("singularity", R"({"not":"a list"})");
  EXPECT_EQ(news_text("singularity"), NEWS_B);
  EXPECT_EQ(cache_row("singularity"), NEWS_B);
  // Two misses, two requests: a fetched answer isn't followed by a second refresh.
  EXPECT_EQ(news_requests(), 2u);

  state->updater_service_available = false;
  EXPECT_EQ(news_text("guitar_hero_3"), "[]");
  EXPECT_EQ(news_text("grid"), NEWS_B);
  // Nothing is expected to happen, so there is nothing to poll for. The pause gives a refresh
  // started by mistake time to reach the server and raise the count.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(news_requests(), 2u);
  EXPECT_TRUE(
      logs.contains("Skipping news fetch for 'guitar_hero_3' while updater service is offline"));
  // The empty offline answer isn't stored. A stored "[]" would count as a hit the next time, as
  // the cached news test shows.
  EXPECT_EQ(cache_row("guitar_hero_3"), std::nullopt);
}

TEST_F(ContentFixture, FailedFetchesAnswerEmptyAndLeaveNoRow) {
  struct Case {
    int status;
    const char* body;
    const char* record;
  };
  // With "error" set, the message is reported, or "Unknown error" if there is none, but the reply
  // must first decode: without "data" the decoding failure wins over the message. Ids of -1, 1.5
  // and "1" are refused, and so is an "error" flag given as text.
  const Case cases[] = {
      {200, R"({"error":true,"data":[]})",
       "News fetch failed for 'grid': Unexpected API error: Unknown error"},
      {200, R"({"error":true,"msg":"down for maintenance","data":[]})",
       "News fetch failed for 'grid': Unexpected API error: down for maintenance"},
      {200, R"({"error":true,"msg":"no data"})",
       "News fetch failed for 'grid': Request failed: error decoding response body"},
      {200, R"({"error":false,"data":[{"id":-1,"data":{}}]})",
       "News fetch failed for 'grid': Request failed: "},
      {200, R"({"error":false,"data":[{"id":1.5,"data":{}}]})",
       "News fetch failed for 'grid': Request failed: "},
      {200, R"({"error":false,"data":[{"id":"1","data":{}}]})",
       "News fetch failed for 'grid': Request failed: "},
      {200, R"({"error":"false","data":[]})", "News fetch failed for 'grid': Request failed: "},
      {404, "{}", "News fetch failed for 'grid': HTTP error: status 404 Not Found"},
  };
  for (const auto& c : cases) {
    news_reply = [&c](const httplib::Request&, httplib::Response& res) {
      res.status = c.status;
      res.set_content(c.body, "application/json");
    };
    EXPECT_EQ(news_text("grid"), "[]") << c.body;
    EXPECT_TRUE(logs.contains(c.record)) << c.record;
    EXPECT_EQ(cache_row("grid"), std::nullopt) << c.body;
  }
}

TEST_F(ContentFixture, FailedSaveAnswersEmptyAndLogsTheDatabaseText) {
  // The trigger refuses just the news rows, so other settings can still be written. The fetch
  // itself succeeds here and the save is what fails, yet the page gets an empty list as for a
  // failed fetch.
  kv_test::raw_exec(
      db_path(),
      "CREATE TRIGGER no_news BEFORE INSERT ON config WHEN NEW.key LIKE 'news_cache:%' "
      "BEGIN SELECT RAISE(ABORT, 'disk is full'); END;");
  EXPECT_EQ(news_text("grid"), "[]");
  EXPECT_TRUE(logs.contains("News fetch failed for 'grid': disk is full"));
  EXPECT_EQ(cache_row("grid"), std::nullopt);
}

TEST_F(ContentFixture, UnreadableCacheRejectsTheCall) {
  kv_test::raw_exec(db_path(), "DROP TABLE config;");
  // An unreadable cache is an error for the caller, unlike a failed fetch, and it ends the call
  // before any request is sent.
  auto answer = news("grid");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "no such table: config");
  EXPECT_EQ(news_requests(), 0u);
}

TEST_F(ContentFixture, NewsIdIsOneEncodedSegmentAndABoundKey) {
  // News ids aren't checked against the known slugs. Dots, slashes, quotes and non-ASCII letters
  // must therefore stay inside one path segment and inside one database key.
  for (const char* id : {"..", "a/b?c#d", "x'; DROP TABLE config; --", "ü"})
    EXPECT_EQ(news_text(id), NEWS_B);
  {
    std::lock_guard lock(m);
    EXPECT_EQ(news_targets,
              (std::vector<std::string>{"/titles/%2E%2E/news", "/titles/a%2Fb%3Fc%23d/news",
                                        "/titles/x%27%3B%20DROP%20TABLE%20config%3B%20--/news",
                                        "/titles/%C3%BC/news"}));
  }
  // The quote and the DROP statement were stored as plain key text; the table still exists and
  // holds the row under that exact id.
  EXPECT_EQ(cache_row("x'; DROP TABLE config; --"), NEWS_B);
  EXPECT_EQ(cache_row(".."), NEWS_B);
}

TEST_F(ContentFixture, WarmUpFetchesListedTitlesInOrderOneAtATime) {
  // Atomics, because the handlers run on server threads. The reply refers to these locals, so the
  // test must see all the requests through before it returns.
  std::atomic<int> in_flight{0};
  std::atomic<bool> overlapped{false};
  news_reply = [&](const httplib::Request& req, httplib::Response& res) {
    if (++in_flight > 1) overlapped = true;
    // Widens the window in which a second request would be noticed as overlapping.
    std::this_thread::sleep_for(10ms);
    --in_flight;
    if (req.target == "/titles/grid/news") {
      res.status = 500;
    } else {
      res.set_content(REPLY_B, "application/json");
    }
  };
  launcher::commands::content::warm_news_cache(
      state->launcher_api, state->database,
      {catalogue::LISTED_TITLES.begin(), catalogue::LISTED_TITLES.end()});
  // A request is counted when it arrives, before its reply has been saved. Waiting for the last
  // title's row as well makes sure the warm-up is through.
  ASSERT_TRUE(
      eventually([&] { return news_requests() == 8 && cache_row("need_for_speed_carbon"); }));
  {
    std::lock_guard lock(m);
    EXPECT_EQ(news_targets,
              (std::vector<std::string>{
                  "/titles/tom_clancys_ghost_recon_future_soldier/news",
                  "/titles/transformers_fall_of_cybertron/news",
                  "/titles/transformers_war_for_cybertron/news", "/titles/grid/news",
                  "/titles/guitar_hero_3/news", "/titles/transformers_revenge_of_the_fallen/news",
                  "/titles/singularity/news", "/titles/need_for_speed_carbon/news"}));
  }
  EXPECT_FALSE(overlapped);
  EXPECT_TRUE(logs.contains(
      "No startup news cache for 'grid': HTTP error: status 500 Internal Server Error"));
  EXPECT_EQ(cache_row("grid"), std::nullopt);
  EXPECT_EQ(cache_row("singularity"), NEWS_B);
  // A known title that isn't in the list passed in, so nothing was fetched for it.
  EXPECT_EQ(cache_row("tom_clancys_endwar"), std::nullopt);
}
