// Every call to a remote service ends in bounded time whatever the service
// sends and however slowly, and a reply cut inside its headers is a broken
// connection, not an empty success. Real HTTP on 127.0.0.1 against the hostile
// stand-in, with limits small enough to run in seconds.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "fakes/fake_hostile.hpp"
#include "fakes/fake_http_server.hpp"
#include "kv_api_client/kv_api_client.hpp"
#include "launcher/bootstrap.hpp"
#include "launcher/state.hpp"
#include "launcher_api_client/launcher_api_client.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app_handle.hpp"
#include "website_trpc_client/client.hpp"
#include "website_trpc_client/launcher_auth.hpp"

using namespace kv_launcher_lib;
using namespace std::chrono_literals;

namespace {

// A byte every 300 ms never stalls a 600 ms limit; the whole reply would take minutes.
constexpr auto GAP = 300ms;
constexpr base::http::Limits TEST_LIMITS{600ms, 600ms, 1500ms};

// One call of each client, giving its error text, or none when it succeeded.
struct ServiceCall {
  const char* name;
  std::function<std::optional<std::string>(const std::string& origin)> call;
};

template <typename R>
std::optional<std::string> error_of(const R& result) {
  if (result) return std::nullopt;
  if constexpr (requires { result.error().display_text(); }) {
    return result.error().display_text();
  } else {
    return result.error().text();
  }
}

std::vector<ServiceCall> service_calls() {
  auto update_service = [](const std::string& origin) {
    return launcher_api_client::LauncherApiClient{origin, TEST_LIMITS, TEST_LIMITS};
  };
  auto game_services = [](const std::string& origin) {
    kv_api_client::Options options;
    options.pause = 1h;  // only the calls below, after the poller's first pass
    options.limits = TEST_LIMITS;
    return kv_api_client::KvApiClient::create([](auto, const auto&) {}, origin + "/api/v2",
                                              options);
  };
  return {
      {"manifest",
       [=](const std::string& o) { return error_of(update_service(o).fetch_launcher_manifest()); }},
      {"news",
       [=](const std::string& o) { return error_of(update_service(o).fetch_news("grid")); }},
      {"player counts",
       [=](const std::string& o) {
         auto client = game_services(o);
         auto result = error_of(client->fetch_player_counts());
         client->stop();
         return result;
       }},
      {"sessions",
       [=](const std::string& o) {
         auto client = game_services(o);
         auto result = error_of(client->fetch_sessions("grid"));
         client->stop();
         return result;
       }},
      {"website procedure",
       [](const std::string& o) {
         auto client =
             website_trpc_client::WebsiteTrpcClient::from_setting(std::nullopt, o, TEST_LIMITS);
         return error_of(website_trpc_client::launcher_auth::me(*client, "token"));
       }},
  };
}

// A port whose connections never complete, as with a service behind a firewall
// that drops packets: its accept queue is held full and nothing is accepted,
// so the kernel drops every further handshake.
class BlackHole {
 public:
  BlackHole() {
    const kv_test::LoopbackListener listener = kv_test::listen_on_loopback(0, 0);
    listener_ = listener.fd;
    port_ = listener.port();
    filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::connect(filler_, reinterpret_cast<const sockaddr*>(&listener.address),
              sizeof listener.address);
  }
  ~BlackHole() {
    ::close(filler_);
    ::close(listener_);
  }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int listener_ = -1;
  int filler_ = -1;
  int port_ = 0;
};

struct StartUp {
  kv_test::TempDir dir;
  kv_test::ScopedEnv config{"XDG_CONFIG_HOME", (dir / "roaming").string()};
  kv_test::ScopedEnv data{"XDG_DATA_HOME", (dir / "local").string()};

  // Runs the bootstrap against `origin` for every service; gives how long it took.
  std::chrono::steady_clock::duration boot(const std::string& origin,
                                           const base::http::Limits& manifest_limits) {
    auto options = launcher::bootstrap::default_options();
    options.update_service_origin = origin;
    options.website_origin = origin;
    options.game_services_origin = "http://127.0.0.1:1";
    options.manifest_limits = manifest_limits;
    const auto started = std::chrono::steady_clock::now();
    launcher::bootstrap::bootstrap_app_state(app, options);
    const auto took = std::chrono::steady_clock::now() - started;
    launcher::bootstrap::shutdown_app(app);
    return took;
  }
  std::shared_ptr<kv_test::TestAppHandle> app = std::make_shared<kv_test::TestAppHandle>("en");
};

}  // namespace

TEST(ServiceDeadlines, ATrickledReplyIsCutOffAtTheCallsDeadline) {
  kv_test::FakeHttpServer hostile;
  kv_test::serve_hostile(hostile.server(), {.how = kv_test::Hostility::Trickle, .gap = GAP});
  const std::string origin = hostile.start();
  for (const auto& service : service_calls()) {
    SCOPED_TRACE(service.name);
    const auto started = std::chrono::steady_clock::now();
    auto error = service.call(origin);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("timed out"), std::string::npos) << *error;
    // libcurl measures its deadline on a clock of its own read at its own
    // moments, so it may end a few microseconds short of ours.
    EXPECT_GE(took, TEST_LIMITS.total - 5ms);
    EXPECT_LT(took, TEST_LIMITS.total + 1500ms);
  }
}

TEST(ServiceDeadlines, AReplyCutInsideItsHeadersIsABrokenConnection) {
  kv_test::RawReplyServer cut(
      [](const std::string& head) { return kv_test::cut_headers_reply(head, false); });
  const std::string origin = cut.start();

  auto reply = base::http::fetch(origin + "/", {}, base::http::Bodies::Any);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "error sending request for url (" + origin +
                               "/): connection closed before the end of the reply's headers");

  for (const auto& service : service_calls()) {
    SCOPED_TRACE(service.name);
    auto error = service.call(origin);
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("connection closed before the end of the reply's headers"),
              std::string::npos)
        << *error;
  }
}

// A whole reply after the cut shapes still reads: the header check does not
// misjudge a reply without a body, or one that came after an interim 100.
TEST(ServiceDeadlines, WholeRepliesWithoutBodiesStillRead) {
  const std::pair<const char*, long> cases[] = {
      {"HTTP/1.1 204 No Content\r\n\r\n", 204},
      {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 200},
      {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 200},
  };
  for (const auto& [bytes, status] : cases) {
    SCOPED_TRACE(bytes);
    kv_test::RawReplyServer server([bytes](const std::string&) { return std::string(bytes); });
    auto reply = base::http::fetch(server.start() + "/", {}, base::http::Bodies::Any);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->status, status);
    EXPECT_FALSE(reply->body_error);
  }
}

// The window waits for the bootstrap before the page loads: a manifest that
// trickles in must not hold it past the start-up deadline, and reaching the
// deadline means offline mode.
TEST(ServiceDeadlines, ATrickledOrUnansweredStartUpManifestEndsOfflineAtTheDeadline) {
  kv_test::FakeHttpServer hostile;
  kv_test::serve_hostile(hostile.server(), {.how = kv_test::Hostility::Trickle, .gap = GAP});
  BlackHole black_hole;
  // With connection and stall limits far longer than the deadline, the
  // deadline alone ends the wait behind the dropped packets.
  const base::http::Limits patient_connect{60s, 60s, TEST_LIMITS.total};
  const std::pair<std::string, base::http::Limits> cases[] = {
      {hostile.start(), TEST_LIMITS},
      {black_hole.origin(), patient_connect},
  };
  for (const auto& [origin, limits] : cases) {
    SCOPED_TRACE(origin);
    StartUp start_up;
    const auto took = start_up.boot(origin, limits);
    EXPECT_GE(took, TEST_LIMITS.total);
    EXPECT_LT(took, TEST_LIMITS.total + 1500ms);
    auto state = start_up.app->app_state();
    EXPECT_FALSE(state->updater_service_available);
    EXPECT_TRUE(state->manifest.empty());
    EXPECT_TRUE(*state->startup_notification->lock());
  }
}
