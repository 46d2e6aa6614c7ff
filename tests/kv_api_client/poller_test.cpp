/*
 * Runs the API client against a local HTTP server and checks its background loop: fetch the
 * counts, replace the table, emit players_updated, pause, repeat. A failed pass keeps the old
 * table and still emits. Probe is the event sink and reads the counts inside the callback, so it
 * records what a listener would see at that moment. Other tests measure how quickly a stalled
 * request or stop ends, and call the fetch methods directly with oversized, deeply nested and
 * non-UTF-8 bodies.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

#include "fakes/fake_hostile.hpp"
#include "fakes/fake_http_server.hpp"
#include "kv_api_client/kv_api_client.hpp"
#include "support/game_fixtures.hpp"

using namespace kv_launcher_lib;
using namespace std::chrono_literals;
using catalogue::KnownTitle;
using kv_test::game_library::LogCapture;

namespace {

constexpr std::string_view TARGET = "kv_launcher_lib::kv_api_client::player_count";

// What the page would read on each players_updated: grid's and EndWar's counts.
struct Probe {
  std::mutex m;
  std::condition_variable cv;
  // Weak, so the probe does not keep the client alive. The test must hold the pointer returned by
  // start for as long as passes run, because the sink locks this and uses the result.
  std::weak_ptr<kv_api_client::KvApiClient> client;
  // Set once client is assigned. The first pass may emit from the polling thread before create has
  // returned, and the sink waits on this flag so that it does not find an empty client.
  bool ready = false;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> seen;
  std::vector<std::string> payloads;

  // The returned function captures this probe, so the probe must outlive the client. The tests
  // declare it before the client, and locals are destroyed in reverse order.
  kv_api_client::EventSink sink() {
    return [this](std::string_view event, const nlohmann::ordered_json& payload) {
      std::unique_lock lock(m);
      cv.wait(lock, [this] { return ready; });
      EXPECT_EQ(event, "players_updated");
      auto c = client.lock();
      // Both counts are read before the callback returns, so an event sent ahead of the table swap
      // would show up here as old numbers.
      seen.emplace_back(c->player_count(KnownTitle::Grid),
                        c->player_count(KnownTitle::TomClancysEndwar));
      payloads.push_back(payload.dump());
      cv.notify_all();
    };
  }
  // The client is created outside the lock and published under it. An early callback is therefore
  // held back only by ready, and notify_all releases it.
  std::shared_ptr<kv_api_client::KvApiClient> start(const std::string& base,
                                                    kv_api_client::Options options) {
    auto c = kv_api_client::KvApiClient::create(sink(), base, options);
    std::lock_guard lock(m);
    client = c;
    ready = true;
    cv.notify_all();
    return c;
  }
  // Returns false if fewer than the wanted number of events arrive in time. More may have arrived,
  // so callers look at fixed positions in seen.
  bool wait_for(std::size_t events, std::chrono::milliseconds within = 5s) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, within, [&] { return seen.size() >= events; });
  }
  std::size_t count() {
    std::lock_guard lock(m);
    return seen.size();
  }
};

// Short limits keep failing passes brief: a request ends after 2 s at the latest, and after 1 s
// without progress. The pause decides how many passes a test can see.
kv_api_client::Options quick(std::chrono::milliseconds pause = 20ms) {
  kv_api_client::Options o;
  o.pause = pause;
  o.limits.connect = 1s;
  o.limits.stall = 1s;
  o.limits.total = 2s;
  return o;
}

}  // namespace

TEST(PlayerCountPoller, PassesSwapWholeTableKeepItOnFailureAndAlwaysNotify) {
  struct Reply {
    int status;
    const char* body;
  };
  const std::vector<Reply> script = {
      {200, R"([{"id":4923,"num_of_players":5},{"id":0,"num_of_players":3}])"},
      {503, "maintenance"},
      {200, R"([{"id":4923,"num_of_players":-1}])"},
      {200, R"([{"id":4923,"num_of_players":5},{"id":4923,"num_of_players":7}])"},
  };
  std::atomic<std::size_t> served{0};
  std::string path;
  kv_test::FakeHttpServer server;
  server.server().Get(R"(/api/v2/data/players_count)",
                      [&](const httplib::Request& req, httplib::Response& res) {
                        auto n = served++;
                        // Passes beyond the script repeat its last reply: for the sixth request n
                        // is 5, and min(5, 3) picks entry 3.
                        const auto& r = script[std::min(n, script.size() - 1)];
                        res.status = r.status;
                        res.set_content(r.body, "text/plain");
                        path = req.path;
                      });
  LogCapture logs;
  Probe probe;
  auto client = probe.start(server.start() + "/api/v2", quick());
  ASSERT_TRUE(probe.wait_for(4));
  client->stop();
  // Pass 1 stores 5 and 3. The 503 and the count of -1 both fail, so the table stays as it was. In
  // pass 4 the later duplicate wins with 7, and the second title drops to 0 because it is missing
  // from the reply: the table is replaced, not merged.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {{5, 3}, {5, 3}, {5, 3}, {7, 0}};
  // Only the first four events are compared, as another pass may finish between the wait and stop.
  EXPECT_EQ(std::vector(probe.seen.begin(), probe.seen.begin() + 4), expected);
  EXPECT_EQ(probe.payloads.front(), "{}");
  auto failures = logs.messages(base::Level::Debug, TARGET);
  ASSERT_GE(failures.size(), 2u);
  EXPECT_EQ(failures[0], "Background update failed: Unexpected API error: maintenance");
  EXPECT_EQ(failures[1], "Background update failed: Request failed: error decoding response body");
}

TEST(PlayerCountPoller, UnreachableServiceStillNotifiesEveryPass) {
  LogCapture logs;
  Probe probe;
  // A port nobody listens on: bind one, then let it go.
  std::string origin;
  {
    kv_test::FakeHttpServer closed;
    origin = closed.start();
  }
  auto client = probe.start(origin + "/api/v2", quick());
  // Zero is the answer for a title without a count, whether or not the first pass has already
  // failed.
  EXPECT_EQ(client->player_count(KnownTitle::Grid), 0u);
  ASSERT_TRUE(probe.wait_for(3));
  client->stop();
  EXPECT_EQ(probe.seen[2], (std::pair<std::uint32_t, std::uint32_t>{0, 0}));
  auto failures = logs.messages(base::Level::Debug, TARGET);
  ASSERT_FALSE(failures.empty());
  EXPECT_TRUE(failures[0].starts_with("Background update failed: Request failed: ")) << failures[0];
}

TEST(PlayerCountPoller, StalledReplyIsBoundedAndStopIsPrompt) {
  std::atomic<int> requests{0};
  kv_test::FakeHttpServer server;
  server.server().Get(R"(/api/v2/data/players_count)",
                      [&](const httplib::Request&, httplib::Response& res) {
                        ++requests;
                        // Longer than both the 1 s stall limit and the 2 s total, so the client
                        // has to give up before the reply exists.
                        std::this_thread::sleep_for(3s);
                        res.set_content("[]", "application/json");
                      });
  LogCapture logs;
  Probe probe;
  auto started = std::chrono::steady_clock::now();
  // A 10 s pause leaves room for exactly one pass in this test, which the request and event counts
  // at the end rely on.
  auto client = probe.start(server.start() + "/api/v2", quick(10s));
  // The stalled pass ends at the bound with a failure, and its event still goes out.
  ASSERT_TRUE(probe.wait_for(1, 4s));
  // Below the handler's 3 s, so a pass that had simply waited for the reply would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2800ms);
  auto failures = logs.messages(base::Level::Debug, TARGET);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_TRUE(failures[0].starts_with("Background update failed: Request failed: ")) << failures[0];
  // Stopping during the pause returns at once and nothing runs afterwards.
  auto stopping = std::chrono::steady_clock::now();
  client->stop();
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, 200ms);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(requests.load(), 1);
  EXPECT_EQ(probe.count(), 1u);
}

TEST(PlayerCountPoller, StopEndsARunningRequestWithoutAnotherEvent) {
  std::atomic<bool> asked{false};
  kv_test::FakeHttpServer server;
  server.server().Get(R"(/api/v2/data/players_count)",
                      [&](const httplib::Request&, httplib::Response& res) {
                        asked = true;
                        std::this_thread::sleep_for(3s);
                        res.set_content("[]", "application/json");
                      });
  Probe probe;
  auto options = quick();
  // Both limits are raised well above the handler's 3 s, so that only stop can end the request
  // early.
  options.limits.stall = 10s;
  options.limits.total = 10s;
  auto client = probe.start(server.start() + "/api/v2", options);
  while (!asked) std::this_thread::sleep_for(5ms);
  auto stopping = std::chrono::steady_clock::now();
  client->stop();
  // The bound is half the handler's sleep: stop has to break off the request, not wait for its
  // reply.
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, 1500ms);
  // A pass cut short by stop emits nothing, unlike a pass that fails by itself.
  EXPECT_EQ(probe.count(), 0u);
}

TEST(GameServicesReplies, HostileBodiesEndAsErrorsAndErrorTextsAreReadInTheirCharset) {
  std::atomic<int> how{0};
  std::atomic<bool> unavailable{false};
  kv_test::FakeHttpServer server;
  // Both routes share this handler. The two atomics select the body and status of the next
  // replies, since the handler runs on a server thread while the test changes them.
  auto hostile = [&](httplib::Response& res) {
    if (unavailable) res.status = 503;
    switch (how.load()) {
      case 0:
        res.set_content(kv_test::hostile_detail::deep_document(200000, "", ""), "application/json");
        break;
      case 1: kv_test::hostile_detail::serve_endless(res); break;
      case 2: kv_test::hostile_detail::serve_gzip_bomb(res); break;
      default: res.set_content("Wartung l\xE4uft", "text/plain; charset=iso-8859-1");
    }
  };
  server.server().Get(R"(/api/v2/data/players_count)",
                      [&](const httplib::Request&, httplib::Response& res) { hostile(res); });
  server.server().Get(R"(/api/v2/titles/gh3_pc/sessions)",
                      [&](const httplib::Request&, httplib::Response& res) { hostile(res); });
  // With a pause of an hour the background loop makes one pass at most, so the direct fetches
  // below are practically undisturbed.
  kv_api_client::Options options = quick(1h);
  auto client = kv_api_client::KvApiClient::create(
      [](std::string_view, const nlohmann::ordered_json&) {}, server.start() + "/api/v2", options);

  // 8388608 is 8 * 1024 * 1024, or 8 MiB.
  const std::string cap = "the body is larger than 8388608 bytes";
  how = 0;  // nested 200,000 deep: once gigabytes of memory
  EXPECT_EQ(client->fetch_player_counts().error().text(),
            "Request failed: error decoding response body");
  EXPECT_EQ(client->fetch_sessions("gh3_pc").error().text(),
            "Request failed: error decoding response body");
  // Body kinds 1 and 2 must both end at the size limit on both routes, and the error text has to
  // name that limit.
  for (int endless : {1, 2}) {
    SCOPED_TRACE(endless);
    how = endless;
    auto counts = client->fetch_player_counts();
    ASSERT_FALSE(counts);
    EXPECT_NE(counts.error().text().find(cap), std::string::npos) << counts.error().text();
    auto sessions = client->fetch_sessions("gh3_pc");
    ASSERT_FALSE(sessions);
    EXPECT_NE(sessions.error().text().find(cap), std::string::npos) << sessions.error().text();
  }
  // The body of an unsuccessful player-count reply is text in its own charset;
  // one too large to read is an unknown error.
  unavailable = true;
  how = 3;
  // Byte E4 is "ä" in ISO-8859-1 and becomes C3 A4 in UTF-8, so the error text is converted by the
  // declared charset and not copied through.
  EXPECT_EQ(client->fetch_player_counts().error().text(),
            "Unexpected API error: Wartung l\xC3\xA4uft");
  how = 1;
  EXPECT_EQ(client->fetch_player_counts().error().text(), "Unexpected API error: Unknown error");
  client->stop();
}
