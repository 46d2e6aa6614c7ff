/*
 * Exercises the website client from the raw reply up to the text a user reads. The first tests
 * call the decoder, the error texts, the base URL choice and the envelope writer directly, mostly
 * with tables of input and expected result. The later ones send real requests through WireFixture
 * to a loopback server, whose handlers record what arrived so that it can be checked after the
 * calls. Those tests register their routes, start the server and only then build a client, since
 * the client takes its address from the running server.
 */
#include <gtest/gtest.h>

#include "fakes/fake_hostile.hpp"
#include "fakes/fake_http_server.hpp"
#include "website_trpc_client/client.hpp"
#include "website_trpc_client/launcher_auth.hpp"

using namespace kv_launcher_lib::website_trpc_client;
using Kind = WebsiteClientError::Kind;

namespace {

RecordReader<LauncherUser> user_reader = read_launcher_user;

// One reply and what decoding must make of it. Kind::Request stands for a failed transport
// elsewhere, and no row here expects it from decoding, so it is free to mark success.
struct DecodeCase {
  std::uint16_t status;
  std::string body;
  Kind kind;
  std::string message;                   // Http/Trpc message; for success the user id
  std::optional<std::string> code = {};  // Trpc code
};

}  // namespace

// The status is judged first: 403 and 401 win even over a valid result or a body that is no JSON,
// and the 302 and 5xx rows become Http errors. Only the 200 rows get as far as having their error
// or result read.
TEST(TrpcDecode, StatusPrecedenceMessagesAndBodyRouting) {
  // 250 characters against a limit of 200 for raw bodies; this cut leaves no marker behind.
  const std::string long_text(250, 'x');
  // A message of 3000 characters keeps its first 300 and then tells how many bytes were dropped:
  // 3000 - 300 = 2700.
  const std::string cut_3000 = std::string(300, 'm') + "… (2700 more bytes)";
  // For Http errors, error.message comes before a top-level message, which comes before a plain
  // error string; a message of the wrong type makes the whole body the text. In a 200 reply an
  // error key wins over a result, even when it is null. A numeric code spoils the whole error, so
  // "bad" is lost too, while an array is read by position as message, then code. Data wrapped in
  // json is preferred to its neighbours, hence "inner", and a null json is a parse failure, not a
  // reason to fall back.
  const std::vector<DecodeCase> cases = {
      {403, R"({"result":{"data":{"id":"u"}}})", Kind::Forbidden, ""},
      {401, "not json at all", Kind::Unauthorized, ""},
      {500, "  \n ", Kind::Http, "empty response"},
      {500, R"({"error":{"message":"db down"},"message":"other"})", Kind::Http, "db down"},
      {500, R"({"message":"first","error":"second"})", Kind::Http, "first"},
      {500, R"({"error":"only error"})", Kind::Http, "only error"},
      {500, R"({"message":5,"error":"skipped"})", Kind::Http, R"({"message":5,"error":"skipped"})"},
      {502, long_text, Kind::Http, std::string(200, 'x')},
      {302, "", Kind::Http, "empty response"},
      // A service's own message is cut to an excerpt; a body that is no JSON to its first 200
      // characters.
      {500, R"({"error":{"message":")" + std::string(3000, 'm') + R"("}})", Kind::Http, cut_3000},
      {200,
       R"({"error":{"message":")" + std::string(3000, 'm') + R"(","code":")" +
           std::string(3000, 'm') + R"("}})",
       Kind::Trpc, cut_3000, cut_3000},
      {200, "", Kind::Json, ""},
      {200, R"({"result":{"data":{"id":"u"}}} trailing)", Kind::Json, ""},
      {200, R"({"error":null})", Kind::Trpc, "unknown tRPC error"},
      {200, R"({"error":{"code":"NOT_FOUND"}})", Kind::Trpc, "unknown tRPC error", "NOT_FOUND"},
      {200, R"({"error":{"message":"bad","code":7}})", Kind::Trpc, "unknown tRPC error"},
      {200, R"({"error":{"message":"bad","code":"BAD_REQUEST"},"result":{"data":{"id":"u"}}})",
       Kind::Trpc, "bad", "BAD_REQUEST"},
      {200, R"({"error":["arr msg",null]})", Kind::Trpc, "arr msg"},
      {200, R"({"result":{"data":{"json":{"id":"inner"},"id":"outer"}}})", Kind::Request, "inner"},
      {200, R"( {"result":{"data":{"id":"outer"}}} )", Kind::Request, "outer"},
      {200, R"([{"result":{"data":{"id":"u"}}}])", Kind::UnexpectedResponse, ""},
      {200, R"({"result":{}})", Kind::UnexpectedResponse, ""},
      {200, R"({"result":{"data":{"json":null}}})", Kind::Json, ""},
      {200, R"({"result":{"data":{"id":5}}})", Kind::Json, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    auto r = decode_trpc_response(c.status, c.body, user_reader);
    if (c.kind == Kind::Request) {  // marks the success rows
      ASSERT_TRUE(r) << r.error().display_text();
      EXPECT_EQ(r->id, c.message);
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, c.kind);
    // The other error rows leave the message empty because it is not part of what they promise, so
    // only these two kinds compare it.
    if (c.kind == Kind::Http || c.kind == Kind::Trpc) {
      EXPECT_EQ(r.error().message, c.message);
    }
    if (c.kind == Kind::Http) {
      EXPECT_EQ(r.error().status, c.status);
    }
    if (c.kind == Kind::Trpc) {
      EXPECT_EQ(r.error().code, c.code);
    }
  }
}

// Each é takes two bytes, so 210 of them are 420 bytes. The limit of 200 characters keeps 400
// bytes; a limit counted in bytes would stop after 100 letters.
TEST(TrpcDecode, HttpErrorMessageCountsCharactersNotBytes) {
  std::string text;
  for (int i = 0; i < 210; ++i) text += "\xC3\xA9";  // é
  EXPECT_EQ(http_error_message(text), text.substr(0, 400));
}

// Whatever the website answers, the text handed to the page stays short.
TEST(TrpcDecode, UserTextsOfLongRepliesStayShort) {
  const std::string message(1024 * 1024, 'm');
  const std::string json_message = R"({"error":{"message":")" + message + R"("}})";
  // Each reply brings the long text in by another route: error.message, message, a plain error
  // string, the raw body, and the tRPC error as an object and as an array. The array also has a
  // long code, which debug_form must shorten as well.
  const std::pair<std::uint16_t, std::string> replies[] = {
      {500, json_message},
      {500, R"({"message":")" + message + R"("})"},
      {500, R"({"error":")" + message + R"("})"},
      {500, message},
      {200, json_message},
      {200, R"({"error":[")" + message + R"(",")" + message + R"("]})"},
  };
  for (const auto& [status, body] : replies) {
    SCOPED_TRACE(std::to_string(status) + " " + body.substr(0, 30));
    auto r = decode_trpc_response(status, body, user_reader);
    ASSERT_FALSE(r);
    // Both forms are measured before website_error_text, which is handed the error by move.
    EXPECT_LT(r.error().display_text().size(), 1000u);
    EXPECT_LT(r.error().debug_form().size(), 1000u);
    const std::string shown = website_error_text(std::move(r.error()));
    // Some of the message must survive, so dropping the text altogether would not count as keeping
    // it short.
    EXPECT_TRUE(shown.find("mmm") != std::string::npos) << shown;
    EXPECT_LT(shown.size(), 1000u);
  }
}

// Pairs the detailed text with the one for the user. Request and Json errors hide their detail
// from the user, while Http and Trpc errors pass on what the website said.
TEST(WebsiteErrors, DisplayAndUserTexts) {
  struct Row {
    WebsiteClientError error;
    std::string display;
    std::string user;
  };
  const std::vector<Row> rows = {
      {WebsiteClientError::request("boom"), "Website request failed: boom",
       "Could not reach the website"},
      {WebsiteClientError::of(Kind::Unauthorized), "Website returned unauthorized",
       "Not signed in"},
      {WebsiteClientError::of(Kind::Forbidden), "Website returned forbidden", "Access denied"},
      {WebsiteClientError::http(502, "bad gateway"),
       "Website returned HTTP status 502: bad gateway",
       "Website returned HTTP status 502: bad gateway"},
      {WebsiteClientError::trpc("Code expired", "BAD_REQUEST"), "Website tRPC error: Code expired",
       "Code expired"},
      {WebsiteClientError::json("eof"), "Failed to parse website response: eof",
       "Website returned an invalid response"},
      {WebsiteClientError::of(Kind::UnexpectedResponse), "Unexpected website response",
       "Website returned an invalid response"},
      {WebsiteClientError::of(Kind::InvalidBaseUrl), "Invalid website base URL",
       "Website URL is invalid"},
  };
  // Taken by value, since the error is moved out of the row below and the table is const. The
  // display text has to be read before that move.
  for (auto row : rows) {
    EXPECT_EQ(row.error.display_text(), row.display);
    EXPECT_EQ(website_error_text(std::move(row.error)), row.user);
  }
  // An absent code is printed as None, not left out.
  EXPECT_EQ(WebsiteClientError::trpc("m", std::nullopt).debug_form(),
            R"(Trpc { message: "m", code: None })");
  EXPECT_EQ(WebsiteClientError::http(500, "x").debug_form(),
            R"(Http { status: 500, message: "x" })");
}

// A setting that is unset or blank gives the built-in address, and every trailing slash is
// removed. "/" is not blank, so it does not fall back: without its slash nothing is left, and that
// is refused as a base URL.
TEST(WebsiteBaseUrl, ChoiceTrimmingAndValidation) {
  struct Row {
    std::optional<std::string> env;
    std::optional<std::string> base;  // none: InvalidBaseUrl
  };
  const std::string builtin = "https://site.example";
  const std::vector<Row> rows = {
      {std::nullopt, builtin},
      {"", builtin},
      {" \t\n", builtin},
      {"\xE3\x80\x80", builtin},  // ideographic space is white space too
      {"http://127.0.0.1:9/", "http://127.0.0.1:9"},
      {"http://127.0.0.1:9///", "http://127.0.0.1:9"},
      {"http://127.0.0.1:9/base/", "http://127.0.0.1:9/base"},
      {"http://127.0.0.1:9/ ", std::nullopt},  // the slash is not last; the space makes it no URL
      {"/", std::nullopt},
      {"not a url", std::nullopt},
  };
  // An unset variable and an empty one both lead to the built-in address, so the trace keeps them
  // apart.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.env.value_or("<unset>"));
    auto client = WebsiteTrpcClient::from_setting(row.env, builtin);
    if (!row.base) {
      ASSERT_FALSE(client);
      EXPECT_EQ(client.error().kind, Kind::InvalidBaseUrl);
    } else {
      ASSERT_TRUE(client);
      EXPECT_EQ(client->base_url(), *row.base);
    }
  }
}

TEST(WebsiteBaseUrl, AddressWithoutHostPassesCreateButCallsFailAsRequest) {
  auto client = WebsiteTrpcClient::from_setting("file:///srv", "https://unused.example");
  ASSERT_TRUE(client);
  auto me = launcher_auth::me(*client, "t");
  ASSERT_FALSE(me);
  EXPECT_EQ(me.error().kind, Kind::Request);
}

// Fixes the exact bytes of the body. The optional device name is sent as null when it is absent,
// and an input without fields still gets its json wrapper.
TEST(WebsiteBaseUrl, EnvelopeKeysAreSortedAtEveryLevel) {
  StartLoginInput input{"chal", "S256", "http://127.0.0.1:1/auth/callback", std::nullopt};
  EXPECT_EQ(WebsiteTrpcClient::envelope_body(to_json(input)),
            R"({"json":{"codeChallenge":"chal","codeChallengeMethod":"S256","deviceName":null,)"
            R"("redirectUri":"http://127.0.0.1:1/auth/callback"}})");
  EXPECT_EQ(WebsiteTrpcClient::envelope_body(to_json(LogoutInput{})), R"({"json":{}})");
}

// Real HTTP on loopback: what goes out on the wire and what comes back.
struct WireFixture : ::testing::Test {
  kv_test::FakeHttpServer server;
  // Requests in order of arrival, copied because a handler's request does not outlive the call.
  // Handlers run on the server's threads, so `m` guards the list.
  std::vector<httplib::Request> seen;
  std::mutex m;

  // With no setting given, the built-in address is used, and here that is the loopback server.
  // Call it after server.start(), as the origin needs the port.
  WebsiteTrpcClient client() {
    auto c = WebsiteTrpcClient::from_setting(std::nullopt, server.origin());
    return std::move(*c);
  }
  void record(const httplib::Request& req) {
    std::lock_guard lock(m);
    seen.push_back(req);
  }
};

// Three calls in a fixed order, me with a token, me without and logout, become seen[0] to seen[2].
TEST_F(WireFixture, QueryAndMutationRequestsCarryTokenOnlyWhenGiven) {
  server.server().Get(
      "/api/trpc/launcherAuth.me", [this](const httplib::Request& req, httplib::Response& res) {
        record(req);
        res.set_content(R"({"result":{"data":{"json":{"id":"u1"}}}})", "application/json");
      });
  server.server().Post(
      "/api/trpc/launcherAuth.logout", [this](const httplib::Request& req, httplib::Response& res) {
        record(req);
        res.set_content(R"({"result":{"data":{"json":{"ok":false}}}})", "application/json");
      });
  server.start();
  auto c = client();
  auto user = launcher_auth::me(c, "tok-1");
  ASSERT_TRUE(user);
  EXPECT_EQ(user->id, "u1");
  EXPECT_FALSE(user->email);
  // An empty token must leave the Authorization header out completely, not send "Bearer " with
  // nothing after it.
  ASSERT_TRUE(launcher_auth::me(c, ""));
  auto out = launcher_auth::logout(c, "tok-2");
  ASSERT_TRUE(out);
  // The false comes from the reply's body: the call itself succeeded, and the value is passed on
  // unchanged.
  EXPECT_FALSE(out->ok);

  std::lock_guard lock(m);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].get_header_value("Authorization"), "Bearer tok-1");
  // A query without input sends neither a body, nor a content type, nor an input parameter in the
  // address.
  EXPECT_TRUE(seen[0].body.empty());
  EXPECT_FALSE(seen[0].has_header("Content-Type"));
  EXPECT_TRUE(seen[0].params.empty());
  EXPECT_FALSE(seen[1].has_header("Authorization"));
  EXPECT_EQ(seen[2].method, "POST");
  EXPECT_EQ(seen[2].get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(seen[2].get_header_value("Authorization"), "Bearer tok-2");
  EXPECT_EQ(seen[2].body, R"({"json":{}})");
}

// Follows one call for each kind of redirect. Only the handlers at /v2/me, the other server's /me,
// /v2/logout and /v2/exchange record, so the first hops are missing from `seen` and exactly four
// requests are expected.
TEST_F(WireFixture, RedirectsAreFollowedAndTheTokenStaysWithItsOrigin) {
  kv_test::FakeHttpServer elsewhere;  // another port: another origin
  elsewhere.server().Get("/me", [this](const httplib::Request& req, httplib::Response& res) {
    record(req);
    res.set_content(R"({"result":{"data":{"id":"moved"}}})", "application/json");
  });
  std::string other = elsewhere.start();
  auto& s = server.server();
  s.Get("/api/trpc/launcherAuth.me",
        [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/v2/me", 301); });
  // `other` is captured by copy because the fixture's server, and with it this handler, outlives
  // the test body's locals.
  s.Get("/v2/me", [this, other](const httplib::Request& req, httplib::Response& res) {
    record(req);
    res.set_redirect(other + "/me", 302);
  });
  s.Post("/api/trpc/launcherAuth.logout", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/v2/logout", 307);
  });
  s.Post("/v2/logout", [this](const httplib::Request& req, httplib::Response& res) {
    record(req);
    res.set_content(R"({"result":{"data":{"json":{"ok":true}}}})", "application/json");
  });
  s.Post("/api/trpc/launcherAuth.exchangeCode",
         [](const httplib::Request&, httplib::Response& res) {
           res.set_redirect("/v2/exchange", 303);
         });
  s.Get("/v2/exchange", [this](const httplib::Request& req, httplib::Response& res) {
    record(req);
    res.set_content(R"({"result":{"data":{"accessToken":"a","expiresAt":"e","user":{"id":"u"}}}})",
                    "application/json");
  });
  int loops = 0;
  // Redirects to itself for ever, so only the client's own limit can end the call.
  s.Get("/loop/api/trpc/launcherAuth.me", [&](const httplib::Request&, httplib::Response& res) {
    ++loops;
    res.set_redirect("/loop/api/trpc/launcherAuth.me", 308);
  });
  server.start();
  auto c = client();

  auto user = launcher_auth::me(c, "secret-token");
  ASSERT_TRUE(user) << user.error().display_text();
  EXPECT_EQ(user->id, "moved");
  auto out = launcher_auth::logout(c, "tok-2");
  ASSERT_TRUE(out) << out.error().display_text();
  EXPECT_TRUE(out->ok);
  ASSERT_TRUE(launcher_auth::exchange_code(c, ExchangeCodeInput{"c", "v", "r"}));
  {
    std::lock_guard lock(m);
    ASSERT_EQ(seen.size(), 4u);
    // Same origin: the token goes along; the other origin never sees it.
    EXPECT_EQ(seen[0].get_header_value("Authorization"), "Bearer secret-token");
    EXPECT_FALSE(seen[1].has_header("Authorization"));
    // The Host header is the other server's address without its scheme, which proves that the
    // second hop really went there.
    EXPECT_EQ(seen[1].get_header_value("Host"), other.substr(std::string("http://").size()));
    // 307 keeps method, body and token; 303 asks with GET and no body.
    EXPECT_EQ(seen[2].method, "POST");
    EXPECT_EQ(seen[2].body, R"({"json":{}})");
    EXPECT_EQ(seen[2].get_header_value("Authorization"), "Bearer tok-2");
    EXPECT_EQ(seen[3].method, "GET");
    EXPECT_TRUE(seen[3].body.empty());
  }

  // A base with a path keeps it: the call goes to /loop followed by the usual /api/trpc path,
  // which is the route that loops.
  auto looping = WebsiteTrpcClient::from_setting(std::nullopt, server.origin() + "/loop");
  auto endless = launcher_auth::me(*looping, "t");
  ASSERT_FALSE(endless);
  EXPECT_EQ(endless.error().kind, Kind::Request);
  // The first request plus ten followed redirects; the eleventh redirect is not followed and the
  // call ends as a Request error.
  EXPECT_EQ(loops, 11);
}

TEST_F(WireFixture, ErrorBodyOf401IsNotJudgedAndStalledWebsiteEndsAsRequest) {
  server.server().Post("/api/trpc/launcherAuth.exchangeCode",
                       [](const httplib::Request&, httplib::Response& res) {
                         res.status = 401;
                         // Broken JSON on purpose: were the body parsed before the status was
                         // judged, this would end as a Json error.
                         res.set_content("{broken", "text/plain");
                       });
  server.server().Get("/api/trpc/launcherAuth.me",
                      [](const httplib::Request&, httplib::Response& res) {
                        // Sleeps well past the one-second limits set below. The reply after it is
                        // valid, so only a limit can make the call fail.
                        std::this_thread::sleep_for(std::chrono::milliseconds(4000));
                        res.set_content(R"({"result":{"data":{"id":"late"}}})", "application/json");
                      });
  server.start();
  auto r = launcher_auth::exchange_code(client(), ExchangeCodeInput{"c", "v", "r"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Kind::Unauthorized);

  // The third argument replaces the default limits, so the test needn't wait for those to run out.
  auto slow = WebsiteTrpcClient::from_setting(
      std::nullopt, server.origin(),
      kv_launcher_lib::base::http::Limits{std::chrono::seconds(1), std::chrono::seconds(1)});
  auto me = launcher_auth::me(*slow, "t");
  ASSERT_FALSE(me);
  EXPECT_EQ(me.error().kind, Kind::Request);
}

// One route serves all replies and the token picks which, so each call below names the reply it
// wants.
TEST_F(WireFixture, HostileRepliesEndAsErrorsAndBodiesAreReadInTheirCharset) {
  // Raw string literals don't process escapes, so the byte is joined in from an ordinary one. 0xFC
  // is ü in ISO-8859-1 but not valid on its own in UTF-8.
  const std::string user_json =
      std::string(R"({"result":{"data":{"json":{"id":"u1","username":"J)") + "\xFC" +
      R"(rgen"}}}})";
  server.server().Get("/api/trpc/launcherAuth.me",
                      [&](const httplib::Request& req, httplib::Response& res) {
                        const std::string how = req.get_header_value("Authorization");
                        if (how == "Bearer deep") {
                          // 1.4 MB nested 200,000 deep: copying the value once overflowed the
                          // stack.
                          res.set_content(kv_test::hostile_detail::deep_document(
                                              200000, R"({"result":{"data":{"json":)", "}}}"),
                                          "application/json");
                        } else if (how == "Bearer endless") {
                          kv_test::hostile_detail::serve_endless(res);
                        } else if (how == "Bearer bomb") {
                          kv_test::hostile_detail::serve_gzip_bomb(res);
                        } else if (how == "Bearer latin1") {
                          res.set_content(user_json, "application/json; charset=iso-8859-1");
                        } else {
                          res.status = 500;
                          // 0x80 is the euro sign in windows-1252 but a control character in
                          // ISO-8859-1, so this body tells the two charsets apart. It also shows
                          // that error replies are converted, not just successful ones.
                          res.set_content("{\"message\":\"Wartungsarbeiten f\xFCr 5 \x80\"}",
                                          "application/json; charset=windows-1252");
                        }
                      });
  server.start();
  auto c = client();

  auto deep = launcher_auth::me(c, "deep");
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().kind, Kind::Json);
  // The nesting limit turns the document down as a Json error with a reason, so depth has its own
  // check beside the size limit.
  EXPECT_EQ(deep.error().detail, "nested deeper than 128 levels");
  // Both bodies hit the same limit, 8 * 1024 * 1024 = 8388608 bytes. They end as Request and not
  // Json errors because reading stops before there is a whole body to parse.
  for (const char* token : {"endless", "bomb"}) {
    SCOPED_TRACE(token);
    auto cut = launcher_auth::me(c, token);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().kind, Kind::Request);
    EXPECT_NE(cut.error().detail.find("the body is larger than 8388608 bytes"), std::string::npos)
        << cut.error().detail;
  }

  auto latin1 = launcher_auth::me(c, "latin1");
  ASSERT_TRUE(latin1);
  // The single byte 0xFC has become the two UTF-8 bytes C3 BC, so records hold UTF-8 whatever
  // charset the website declared.
  EXPECT_EQ(latin1->username, "J\xC3\xBCrgen");
  // Any token not named in the handler reaches its last branch, the 500 reply.
  auto error = launcher_auth::me(c, "other");
  ASSERT_FALSE(error);
  EXPECT_EQ(error.error().kind, Kind::Http);
  EXPECT_EQ(error.error().message, "Wartungsarbeiten f\xC3\xBCr 5 \xE2\x82\xAC");
}
