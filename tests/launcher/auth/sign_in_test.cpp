/*
 * Exercises the launcher's browser sign-in against a fake website. start_login asks the website
 * for a login address, opens it and listens on a loopback port; the browser's callback brings code
 * and state, the code is exchanged for a token, the session is stored and an event reports the
 * outcome. The fixture plays the browser with plain sockets. The tests then cover time-outs,
 * refused callers, failed starts, refresh, sign-out in the middle of a sign-in, and stored rows
 * that cannot be read. The pending sign-in, the database and the website client are shared through
 * one AppState.
 */
#include <gtest/gtest.h>

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include <thread>

#include "db/database.hpp"
#include "fakes/fake_website.hpp"
#include "launcher/auth/callback.hpp"
#include "launcher/auth/pkce.hpp"
#include "launcher/auth/session.hpp"
#include "launcher/auth/sign_in.hpp"
#include "platform/socket_owner.hpp"
#include "support/raw_sql.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app_handle.hpp"

using namespace kv_launcher_lib;
using namespace kv_launcher_lib::launcher::auth;
using namespace std::chrono_literals;

TEST(SignInParts, PkcePairFollowsRfc7636) {
  // A fixed verifier and its known digest check both the SHA-256 step and the encoding, which uses
  // '-' and '_' and drops the padding.
  EXPECT_EQ(sha256_digest("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  auto a = make_code_verifier();
  // 86 characters is the unpadded base64url length of 64 bytes: 512 bits at 6 per character,
  // rounded up. The 32-byte digest below comes to 43 in the same way.
  EXPECT_EQ(a.size(), 86u);
  EXPECT_EQ(a.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  EXPECT_NE(a, make_code_verifier());
  EXPECT_EQ(sha256_digest(a).size(), 43u);
}

TEST(SignInParts, CallbackRequestParsing) {
  struct Row {
    std::string request;
    std::string outcome;  // "code|state" or the failure message
  };
  // The target is the second word of the request, whatever the method, and the HTTP version may be
  // missing. The path is matched by its beginning, so "/auth/callbackX/more" passes. Names and
  // values are both decoded: "c%6Fde" is read as "code", and "a%20b+c" as "a b c". When a name is
  // repeated the first one counts, so "code=&code=abc" is reported as missing its code.
  const std::vector<Row> rows = {
      {"GET /auth/callback?code=abc&state=r1 HTTP/1.1\r\nHost: x\r\n\r\n", "abc|r1"},
      {"POST /auth/callback?code=abc&state=r1 HTTP/1.1\n", "abc|r1"},
      {"HEAD  \t/auth/callbackX/more?state=r1&code=a%20b+c", "a b c|r1"},
      {"GET /auth/callback?c%6Fde=x&state=s", "x|s"},
      {"GET /auth/callback?code=&code=abc&state=r1 HTTP/1.1",
       "Launcher auth callback is missing code"},
      {"GET /auth/callback?code=abc&sta", "Launcher auth callback is missing state"},
      {"GET /favicon.ico HTTP/1.1", "Unexpected launcher auth callback path"},
      {"GET", "Unexpected launcher auth callback path"},
      {"GET /auth/callback\x7f^{}?code=a&state=b", "Invalid launcher auth callback URL"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.request);
    auto r = parse_auth_callback_url(request_target(row.request));
    EXPECT_EQ(r ? r->first + "|" + r->second : r.error(), row.outcome);
  }
  // The single quote is left as it is; the other four characters are replaced.
  EXPECT_EQ(escape_html(R"(a<b>&"c'd)"), "a&lt;b&gt;&amp;&quot;c'd");
  // failure_response escapes the message itself, so callers pass plain text.
  EXPECT_EQ(failure_response("x<y"),
            "HTTP/1.1 400 Bad Request\r\nContent-Type: text/html; charset=utf-8\r\nConnection: "
            "close\r\n\r\n"
            "<!doctype html><html><head><title>Kelvara Launcher</title></head><body><h1>Login "
            "failed</h1><p>x&lt;y"
            "</p></body></html>");
}

namespace {

// Sends `request` to the loopback port and reads the whole answer (empty when
// the connection is closed unanswered).
std::string raw_exchange(int port, const std::string& request) {
  asio::io_context io;
  asio::ip::tcp::socket s(io);
  // This connect throws if nothing listens, so a missing listener fails the test here and is not
  // mistaken for an empty answer.
  s.connect({asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)});
  asio::error_code ec;
  asio::write(s, asio::buffer(request), ec);
  std::string out;
  // Reads until the other side closes. That end arrives as an error code, which is ignored because
  // out keeps what was received before it.
  asio::read(s, asio::dynamic_buffer(out), ec);
  return out;
}

// A failed connect is taken as proof that the listener is gone. A successful one would reach the
// listener as a caller, so ask only when the sign-in should be over.
bool port_closed(int port) {
  asio::io_context io;
  asio::ip::tcp::socket s(io);
  asio::error_code ec;
  s.connect({asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)}, ec);
  return bool(ec);
}

// Gives each test its own directory, database, website and app. dir comes first because the two
// environment overrides are built from its path, and it is destroyed last, after everything that
// uses it.
struct SignInFixture : ::testing::Test {
  kv_test::TempDir dir;
  kv_test::ScopedEnv config{"XDG_CONFIG_HOME", (dir / "roaming").string()};
  kv_test::ScopedEnv data{"XDG_DATA_HOME", (dir / "local").string()};
  kv_test::FakeWebsite website;
  // Tests replace this with a new handle to start with empty lists of events and opened addresses,
  // while state carries on. A new handle needs manage(state) before use.
  std::shared_ptr<kv_test::TestAppHandle> app = std::make_shared<kv_test::TestAppHandle>();
  std::shared_ptr<launcher::AppState> state = std::make_shared<launcher::AppState>();

  void SetUp() override {
    // sodium_init returns 0 the first time and 1 when the library is already set up, as it is from
    // the second test in a process on. Only a negative value is a failure.
    ASSERT_GE(sodium_init(), 0);
    website.start();
    auto db = db::Database::open((dir / "launcher.db").string());
    ASSERT_TRUE(db);
    state->database = std::make_shared<launcher::Locked<db::Database>>(std::move(*db));
    state->website = std::make_shared<const website_trpc_client::WebsiteTrpcClient>(
        *website_trpc_client::WebsiteTrpcClient::from_setting(std::nullopt, website.origin()));
    app->manage(state);
  }

  // Cuts the fixed prefix off the pending redirect address; stoi then stops at the slash, so
  // "40123/auth/callback" gives 40123. It needs a pending sign-in and throws without one, so call
  // it before the callback is answered.
  int callback_port() {
    auto uri = state->pending_login->lock()->value().redirect_uri;
    return std::stoi(uri.substr(std::string("http://127.0.0.1:").size()));
  }
  // Plays the browser up to the website's redirect; answers the callback target.
  std::string approve() {
    auto login = app->opened().back();
    httplib::Client c(website.origin());
    // The client already knows the origin, so only the rest of the opened address is requested.
    auto page = c.Get(login.substr(website.origin().size()));
    EXPECT_EQ(page->status, 200);
    auto redirect =
        c.Get("/launcher/approve?request=" + state->pending_login->lock()->value().request_id);
    // The redirect is not followed, because httplib does so only on request. That leaves the code
    // and state in the header for the test to send, or alter, itself.
    auto location = redirect->get_header_value("Location");
    return location.substr(location.find("/auth/callback"));
  }
  // Polls for up to 5 s (500 times 10 ms) and returns an empty list after that. It returns as soon
  // as there is any event, old ones included, so waiting for a second sign-in needs a new app
  // handle.
  std::vector<kv_test::TestAppHandle::Event> wait_event() {
    for (int i = 0; i < 500; ++i) {
      auto e = app->events();
      if (!e.empty()) return e;
      std::this_thread::sleep_for(10ms);
    }
    return {};
  }
  // Throws when the stored row cannot be read, so tests that damage the row ask the database
  // directly.
  std::optional<AuthSession> stored() { return load_session(*state->database->lock()).value(); }
};

}  // namespace

TEST_F(SignInFixture, BrowserSignInEndToEnd) {
  auto pending = start_login(app, *state);
  ASSERT_TRUE(pending) << pending.error();
  // The first 28 characters end just after the request_id name; its value differs from run to run.
  EXPECT_EQ(to_json(*pending).dump().substr(0, 28), R"({"pending":true,"request_id")");
  int port = callback_port();
  // The address given to the website must carry the port that is really being listened on, or the
  // redirect would go nowhere.
  EXPECT_EQ(website.last_redirect_uri(),
            "http://127.0.0.1:" + std::to_string(port) + "/auth/callback");

  std::string target = approve();
  std::string answer = raw_exchange(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_EQ(answer, success_response());
  auto events = wait_event();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "launcher-auth://completed");
  // The event payload uses loggedIn and expiresAt, while to_json for the command results writes
  // logged_in and expires_at. The page sees both spellings.
  EXPECT_EQ(events[0].payload["loggedIn"], true);
  EXPECT_EQ(events[0].payload["user"].dump(),
            R"({"id":"user-1","email":"player@example.test","username":"Player One"})");
  EXPECT_EQ(events[0].payload["expiresAt"], stored()->expires_at);
  EXPECT_FALSE(*state->pending_login->lock());
  EXPECT_TRUE(port_closed(port));

  // The stored token is recognised by the website; a changed name is taken over.
  website.set_user({{"id", "user-1"}, {"email", nullptr}, {"username", "Renamed"}});
  // The refresh asks the website with the stored token, then updates both the returned state and
  // the stored row.
  auto refreshed = refresh_auth_state(*state);
  ASSERT_TRUE(refreshed);
  EXPECT_TRUE(refreshed->logged_in);
  EXPECT_EQ(refreshed->user->username, "Renamed");
  EXPECT_EQ(stored()->user.username, "Renamed");
}

TEST_F(SignInFixture, CallbackFailuresAnswer400AndLeaveNoListener) {
  struct Row {
    std::string name;
    std::function<std::string(const std::string& target)> request;
    std::string message;
  };
  const std::vector<Row> rows = {
      {"wrong state",
       [](const std::string& t) {
         // Keeps the code and swaps only the state. This relies on the website putting code before
         // state in its redirect.
         return "GET " + t.substr(0, t.find("&state=")) + "&state=nope HTTP/1.1\r\n\r\n";
       },
       "Unknown launcher login state"},
      {"wrong path",
       [](const std::string&) { return std::string("GET /favicon.ico HTTP/1.1\r\n\r\n"); },
       "Unexpected launcher auth callback path"},
      {"missing code",
       [](const std::string& t) {
         return "GET /auth/callback?" + t.substr(t.find("state=")) + " HTTP/1.1\r\n\r\n";
       },
       "Launcher auth callback is missing code"},
      {"failing exchange", [](const std::string& t) { return "GET " + t + " HTTP/1.1\r\n\r\n"; },
       "Website returned HTTP status 500: <db> down"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The failure is set only now and not undone in this test, so this row has to stay last:
    // earlier rows must not meet it.
    if (row.name == "failing exchange")
      website.fail("launcherAuth.exchangeCode", {500, R"({"message":"<db> down"})"});
    app = std::make_shared<kv_test::TestAppHandle>();
    app->manage(state);
    ASSERT_TRUE(start_login(app, *state));
    int port = callback_port();
    std::string answer = raw_exchange(port, row.request(approve()));
    // The page shows the message escaped, but the event carries it raw. The "<db>" in the last row
    // makes the two differ.
    EXPECT_EQ(answer, failure_response(row.message));
    auto events = wait_event();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "launcher-auth://failed");
    EXPECT_EQ(events[0].payload["message"], row.message);
    EXPECT_TRUE(port_closed(port));
    EXPECT_FALSE(stored());
  }
}

TEST_F(SignInFixture, TimeOutClearsOnlyItsOwnPendingSignIn) {
  // No browser connects in this test, so the accept limit is what ends the sign-in.
  state->login_limits.accept = 300ms;
  ASSERT_TRUE(start_login(app, *state));
  int first_port = callback_port();
  auto events = wait_event();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload["message"], "Launcher login timed out");
  EXPECT_FALSE(*state->pending_login->lock());
  EXPECT_TRUE(port_closed(first_port));

  // An older start's time-out leaves a newer pending sign-in alone.
  app = std::make_shared<kv_test::TestAppHandle>();
  app->manage(state);
  state->login_limits.accept = 400ms;
  ASSERT_TRUE(start_login(app, *state));
  // A start goes by the limit in force when it was called: the first keeps its 400 ms although the
  // second now gets 60 s.
  state->login_limits.accept = 60s;
  auto second = start_login(app, *state);
  ASSERT_TRUE(second);
  // Long enough for the first start to time out and far too short for the second.
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(app->events_named("launcher-auth://failed").size(), 1u);
  ASSERT_TRUE(*state->pending_login->lock());
  // The time-out compares request ids before clearing, so the pending entry of the second start
  // survives the failure event of the first.
  EXPECT_EQ(state->pending_login->lock()->value().request_id, second->request_id);
}

TEST_F(SignInFixture, ConnectionOfAnotherUserIsDroppedAndTheSignInWaitsOn) {
  // The test cannot connect as another user, so the expected user id is shifted by one and its own
  // connections become the foreign ones.
  state->login_limits.caller = platform::current_user_id() + 1;
  state->login_limits.accept = 1500ms;
  ASSERT_TRUE(start_login(app, *state));
  int port = callback_port();
  std::string request = "GET " + approve() + " HTTP/1.1\r\n\r\n";
  // The second try shows that dropping a connection does not close the listener. Both get no
  // answer at all, not even the failure page.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(raw_exchange(port, request), "");
  EXPECT_TRUE(app->events().empty());
  EXPECT_TRUE(*state->pending_login->lock());
  // The request carried a valid code and state, so a count of 0 shows that the caller is checked
  // before the code is used.
  EXPECT_EQ(website.calls("launcherAuth.exchangeCode"), 0);

  // Still listening: only its own time limit ends it.
  auto events = wait_event();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload["message"], "Launcher login timed out");
  EXPECT_TRUE(port_closed(port));
}

TEST_F(SignInFixture, StartFailuresKeepOrClearThePendingSignInAsTheyShould) {
  ASSERT_TRUE(start_login(app, *state));
  auto before = state->pending_login->lock()->value().request_id;
  // The website answers with status 200 but an error body, and the message inside must become the
  // failure text.
  website.fail("launcherAuth.startLogin", {200, R"({"error":{"message":"Too many sign-ins"}})"});
  auto failed = start_login(app, *state);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Too many sign-ins");
  // The website refused before there was anything new to wait for, so the earlier sign-in is still
  // pending.
  EXPECT_EQ(state->pending_login->lock()->value().request_id, before);

  // Nothing but a well-formed web address goes to the browser.
  const std::pair<std::string, std::string> refusals[] = {
      {"file:///etc/passwd", "only http and https addresses are opened"},
      {"https://[bad/login", "the address is not a valid URL"},
  };
  for (const auto& [login_url, why] : refusals) {
    SCOPED_TRACE(login_url);
    // Each round first makes a good sign-in pending, so that the later check for an empty entry
    // has something to clear.
    website.recover("launcherAuth.startLogin");
    ASSERT_TRUE(start_login(app, *state));
    website.fail(
        "launcherAuth.startLogin",
        {200,
         nlohmann::json{
             {"result",
              {{"data", {{"requestId", "r"}, {"loginUrl", login_url}, {"expiresAt", "x"}}}}}}
             .dump()});
    auto refused = start_login(app, *state);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Could not open website login: " + why);
    // Here the website had already issued a new request, so the earlier pending sign-in is gone,
    // and the new one is cleared because its page could not be opened.
    EXPECT_FALSE(*state->pending_login->lock());
  }
  // One address from the first start and one from the good start in each of the two rounds; the
  // refused ones are not among them.
  EXPECT_EQ(app->opened().size(), 3u);
}

TEST_F(SignInFixture, RefreshAgainstMeAndSignOutWithTheWebsiteDown) {
  // Writes a session straight into the database, without a browser. A failed ASSERT in here leaves
  // only the lambda, not the test.
  auto save = [&](const std::string& token, const std::string& expires) {
    ASSERT_TRUE(save_session(*state->database->lock(),
                             {token, expires, {"u", std::nullopt, "Old"}, "", ""}));
  };
  // A token the website does not know is rejected: signed out, row gone.
  save("unknown-token", "2999-01-01T00:00:00+02:00");
  auto rejected = refresh_auth_state(*state);
  ASSERT_TRUE(rejected);
  EXPECT_FALSE(rejected->logged_in);
  EXPECT_FALSE(stored());

  // An expired sign-in goes without asking the website.
  save("t", "2000-01-01T00:00:00Z");
  // The count is taken first because the rejected token above has already caused calls; only the
  // difference matters.
  int me_calls = website.calls("launcherAuth.me");
  EXPECT_FALSE(refresh_auth_state(*state)->logged_in);
  EXPECT_EQ(website.calls("launcherAuth.me"), me_calls);

  // Unreachable: the cached sign-in answers, untouched.
  save("t", "2999-01-01T00:00:00Z");
  website.stop();
  // No answer is not the same as a rejection: the stored session stays valid until its own expiry.
  auto cached = refresh_auth_state(*state);
  ASSERT_TRUE(cached);
  EXPECT_TRUE(cached->logged_in);
  EXPECT_EQ(cached->user->username, "Old");
  EXPECT_EQ(
      to_json(*cached).dump(),
      R"({"logged_in":true,"user":{"id":"u","email":null,"username":"Old"},"expires_at":"2999-01-01T00:00:00Z"})");

  *state->pending_login->lock() = PendingLauncherLogin{"r", "v", "u", "2999-01-01T00:00:00Z"};
  // The website is still down, so this shows that the local sign-out does not depend on reaching
  // it, and that a pending sign-in is cleared with it.
  auto out = logout(*state);
  ASSERT_TRUE(out);
  EXPECT_EQ(to_json(*out).dump(), R"({"logged_in":false,"user":null,"expires_at":null})");
  EXPECT_FALSE(stored());
  EXPECT_FALSE(*state->pending_login->lock());
}

TEST_F(SignInFixture, SignOutDuringTheCodeExchangeEndsThatSignIn) {
  // The delay holds the exchange open long enough for the sign-out to fall between the request and
  // its answer.
  website.delay("launcherAuth.exchangeCode", 600ms);
  ASSERT_TRUE(start_login(app, *state));
  int port = callback_port();
  std::string target = approve();
  std::string answer;
  // raw_exchange blocks until the callback is answered, so it needs a thread of its own.
  std::thread browser([&] { answer = raw_exchange(port, "GET " + target + " HTTP/1.1\r\n\r\n"); });
  for (int i = 0; i < 500 && website.delayed("launcherAuth.exchangeCode") == 0; ++i)
    std::this_thread::sleep_for(5ms);
  // Without this check the sign-out might come before the exchange had begun, and the test would
  // cover a different case.
  ASSERT_EQ(website.delayed("launcherAuth.exchangeCode"), 1);

  auto out = logout(*state);
  ASSERT_TRUE(out);
  EXPECT_FALSE(out->logged_in);
  // answer is written by the other thread and may be read only after the join.
  browser.join();

  // The late answer is dropped and its token handed back to the website.
  EXPECT_EQ(answer, failure_response("Unknown launcher login state"));
  auto events = wait_event();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "launcher-auth://failed");
  EXPECT_FALSE(stored());
  // The one call returns the token from the late exchange. The sign-out itself found no stored
  // session and so had no token to send.
  EXPECT_EQ(website.calls("launcherAuth.logout"), 1);
  EXPECT_EQ(website.live_tokens(), 0u);
  EXPECT_FALSE(refresh_auth_state(*state)->logged_in);
}

TEST_F(SignInFixture, SignInStoredWhileTheSignOutTellsTheWebsiteEndsToo) {
  ASSERT_TRUE(start_login(app, *state));
  raw_exchange(callback_port(), "GET " + approve() + " HTTP/1.1\r\n\r\n");
  // Waits for the first sign-in's event on the old handle, so that it cannot turn up among those
  // of the new one.
  ASSERT_EQ(wait_event().size(), 1u);
  ASSERT_TRUE(stored());

  app = std::make_shared<kv_test::TestAppHandle>();
  app->manage(state);
  ASSERT_TRUE(start_login(app, *state));
  int port = callback_port();
  std::string target = approve();
  // Now the sign-out is the slow side: while it waits for the website, the second sign-in
  // completes and stores its session.
  website.delay("launcherAuth.logout", 600ms);
  std::expected<LauncherAuthState, std::string> out;
  std::thread sign_out([&] { out = logout(*state); });
  for (int i = 0; i < 500 && website.delayed("launcherAuth.logout") == 0; ++i)
    std::this_thread::sleep_for(5ms);
  // The browser is told of success, since the sign-in was still valid at that moment. The sign-out
  // then removes what it stored.
  EXPECT_EQ(raw_exchange(port, "GET " + target + " HTTP/1.1\r\n\r\n"), success_response());
  sign_out.join();
  ASSERT_TRUE(out);
  EXPECT_FALSE(out->logged_in);
  EXPECT_FALSE(stored());
  // One call for the token of the first sign-in and one for the token stored meanwhile, so none
  // stays live on the website.
  EXPECT_EQ(website.calls("launcherAuth.logout"), 2);
  EXPECT_EQ(website.live_tokens(), 0u);
}

TEST_F(SignInFixture, TheStoredAccountIsJsonTextAndOneThatDoesNotReadIsAConversionError) {
  // This guard is held to the end of the test, so sessions are read through db and not through
  // stored(), which takes the lock itself.
  auto db = state->database->lock();
  ASSERT_TRUE(
      save_session(*db, {"t", "2999-01-01T00:00:00Z", {"u1", "a@b.c", std::nullopt}, "", ""}));
  EXPECT_EQ(db->load_auth_session().value()->user_json,
            R"({"id":"u1","email":"a@b.c","username":null})");
  EXPECT_EQ(load_session(*db).value()->user.email, "a@b.c");

  // "[]" is valid JSON but not an account object, so reading fails after parsing. Index 2 in the
  // message is the zero-based position of the account text, after the token and the expiry.
  ASSERT_TRUE(db->save_auth_session({"t", "x", "[]", "", ""}));
  auto r = load_session(*db);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("Conversion error from type Text at index: 2, "))
      << r.error().message;
}

TEST_F(SignInFixture, AStoredSignInThatDoesNotReadIsStillSignedOut) {
  struct Row {
    std::string name;
    std::string column;  // what is written over the stored row's value
    std::string value;
    // Whether the token in the damaged row can still be read. If so, the sign-out must send it to
    // the website; if not, there is nothing to send.
    bool token_given_back;
  };
  const std::vector<Row> rows = {
      {"truncated", "user_json", R"({"id":"user-1","email":"player@exa)", true},
      {"too deep", "user_json", std::string(200, '[') + std::string(200, ']'), true},
      {"wrong types", "user_json", R"({"id":5,"email":[],"username":{}})", true},
      {"not JSON", "user_json", "Player One", true},
      {"empty", "user_json", "", true},
      {"token not text", "access_token", "\xff", false},
  };
  // Through the command table, as the page calls it.
  auto call = [&](const std::string& name) { return kv_test::dispatch(app, name).value(); };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    app = std::make_shared<kv_test::TestAppHandle>();
    app->manage(state);
    ASSERT_TRUE(start_login(app, *state));
    raw_exchange(callback_port(), "GET " + approve() + " HTTP/1.1\r\n\r\n");
    ASSERT_EQ(wait_event().size(), 1u);
    // Compared relative to this count, because a row whose token cannot be read leaves it live on
    // the website.
    const std::size_t live = website.live_tokens();

    // The column name is joined into the statement because SQL parameters stand only for values;
    // the value is bound as ?1. The macro stops this test when an assertion inside the helper
    // fails.
    ASSERT_NO_FATAL_FAILURE(
        kv_test::raw_exec(dir / "launcher.db",
                          "UPDATE launcher_auth_session SET " + row.column + " = ?1", row.value));

    // The state read still reports the row it cannot read.
    auto read = call("launcher_auth_state");
    ASSERT_FALSE(read.has_value());
    // The index tells which column failed: 2 for the account text, 0 for the token.
    EXPECT_TRUE(read.error().starts_with("Conversion error from type Text at index: " +
                                         std::string(row.token_given_back ? "2" : "0")))
        << read.error();

    *state->pending_login->lock() = PendingLauncherLogin{"r", "v", "u", "2999-01-01T00:00:00Z"};
    // The fake website counts calls over all rows, so only the increase caused by this sign-out is
    // checked.
    const int logouts = website.calls("launcherAuth.logout");
    auto out = call("launcher_auth_logout");
    ASSERT_TRUE(out.has_value()) << out.error();
    EXPECT_EQ(out->dump(), R"({"logged_in":false,"user":null,"expires_at":null})");
    // value() succeeds only if the query itself worked, and the empty result inside shows that the
    // damaged row is gone.
    EXPECT_FALSE(state->database->lock()->load_auth_session().value());
    EXPECT_FALSE(*state->pending_login->lock());
    EXPECT_EQ(website.calls("launcherAuth.logout") - logouts, row.token_given_back ? 1 : 0);
    EXPECT_EQ(website.live_tokens(), row.token_given_back ? live - 1 : live);

    // The same command that failed before the sign-out now answers, so signing out is the way back
    // from an unreadable row.
    auto after = call("launcher_auth_state");
    ASSERT_TRUE(after.has_value()) << after.error();
    EXPECT_EQ(after->dump(), R"({"logged_in":false,"user":null,"expires_at":null})");
  }
}
