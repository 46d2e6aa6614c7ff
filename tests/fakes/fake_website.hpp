/*
 * Runs a sign-in flow in memory over an embedded HTTP server. startLogin records a request under a
 * random id, the login page leads to approve, approve issues a code and redirects to the recorded
 * address, and exchangeCode trades code and verifier for a bearer token that me and logout then
 * check. Handlers run on server threads while tests turn knobs and read counters from their own,
 * so both sides meet in maps guarded by one mutex. Routes are registered in the constructor, and
 * start must come before the origin is of use, since it sets the port.
 */
#pragma once
// A stand-in website on loopback speaking the four launcherAuth procedures the
// way the real one does: it checks the PKCE pair and the redirect address,
// hands out single-use codes through a small login page, and knows the tokens
// it issued. Tests turn knobs to make procedures fail.
#include <openssl/sha.h>
#include <sodium.h>

#include <chrono>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "fake_http_server.hpp"

namespace kv_test {

class FakeWebsite {
 public:
  // Sent as it stands, with content type application/json; the body is not wrapped in the error
  // envelope that trpc_error builds.
  struct Failure {
    int status;
    std::string body;
  };

  // `auto_approve`: the login page redirects at once, as for a user already
  // signed in on the website (for runs without a person at the browser).
  explicit FakeWebsite(bool auto_approve = false) : auto_approve_(auto_approve) { routes(); }
  // The handlers use the members below the server, which go first: the server
  // stops, and its handlers end, before they do.
  ~FakeWebsite() { server_.stop(); }
  // The route handlers capture `this`, so the object must stay at one address for as long as the
  // server can call them.
  FakeWebsite(const FakeWebsite&) = delete;
  FakeWebsite& operator=(const FakeWebsite&) = delete;

  std::string start(int port = 0) { return server_.start(port); }
  // For more routes on the same origin; add them before `start`.
  httplib::Server& server() { return server_.server(); }
  void stop() { server_.stop(); }
  int port() const { return server_.port(); }
  int bind_error() const { return server_.bind_error(); }
  std::string origin() const { return server_.origin(); }

  // Stays in force for each later call of the procedure until recover() removes it; a second
  // fail() for the same name replaces the first. The key is the full name, such as
  // "launcherAuth.me".
  void fail(const std::string& procedure, Failure failure) {
    std::lock_guard lock(m_);
    failures_[procedure] = std::move(failure);
  }
  void recover(const std::string& procedure) {
    std::lock_guard lock(m_);
    failures_.erase(procedure);
  }
  // Tokens are not tied to a user, so a change also shows in me replies for tokens issued earlier.
  // Pass a JSON object: the login page reads "username" with value(), which throws on other types.
  void set_user(nlohmann::json user) {
    std::lock_guard lock(m_);
    user_ = std::move(user);
  }
  // Affects only requests started afterwards, because startLogin stores the finished expiry time.
  // With 0 seconds the expiry equals the start time, and as exchangeCode compares with >=, the
  // request has already expired when the code arrives.
  void set_request_lifetime(std::chrono::seconds s) {
    std::lock_guard lock(m_);
    request_lifetime_ = s;
  }
  // The procedure answers only after `d` (counted as called at once).
  void delay(const std::string& procedure, std::chrono::milliseconds d) {
    std::lock_guard lock(m_);
    delays_[procedure] = d;
  }
  // Calls of a delayed procedure that have arrived (and may still be waiting).
  int delayed(const std::string& procedure) {
    std::lock_guard lock(m_);
    // operator[] adds a zero entry for a name not seen yet, so an unknown procedure reads as 0.
    return delayed_[procedure];
  }
  // Tokens handed out and not yet signed out.
  std::size_t live_tokens() {
    std::lock_guard lock(m_);
    return tokens_.size();
  }
  // Includes calls that a failure knob answered or that were rejected as invalid. A delayed call
  // is counted here only once its wait is over, whereas delayed() counts it on arrival.
  int calls(const std::string& procedure) {
    std::lock_guard lock(m_);
    return calls_[procedure];
  }
  std::string last_redirect_uri() {
    std::lock_guard lock(m_);
    return last_redirect_uri_;
  }

  // Formats in UTC with whole seconds; the epoch gives "1970-01-01T00:00:00Z". gmtime_r fills a
  // local struct, so concurrent callers share no buffer.
  static std::string rfc3339(std::chrono::system_clock::time_point t) {
    std::time_t secs = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
  }
  static std::string base64url(const unsigned char* bytes, std::size_t n) {
    // The length macro includes the terminating NUL that sodium_bin2base64 writes, so the string
    // is cut at it below. For a 32-byte digest the buffer holds 44 characters and the result 43.
    std::string out(sodium_base64_ENCODED_LEN(n, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes, n, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    out.resize(out.find('\0'));
    return out;
  }

 private:
  struct Request {
    std::string challenge;
    std::string redirect_uri;
    std::chrono::system_clock::time_point expires;
  };
  struct Code {
    std::string request_id;
  };

  // 16 random bytes become 22 characters from letters, digits, "-" and "_", so ids and codes can
  // go into URLs and HTML without escaping.
  static std::string random_id() {
    unsigned char b[16];
    randombytes_buf(b, sizeof b);
    return base64url(b, sizeof b);
  }
  // Wraps the payload in the success envelope: {"ok":true} goes out as
  // {"result":{"data":{"json":{"ok":true}}}}.
  static void reply(httplib::Response& res, const nlohmann::json& data) {
    res.set_content(nlohmann::json{{"result", {{"data", {{"json", data}}}}}}.dump(),
                    "application/json");
  }
  static void trpc_error(httplib::Response& res, int status, const std::string& message,
                         const std::string& code) {
    res.status = status;
    res.set_content(nlohmann::json{{"error", {{"message", message}, {"code", code}}}}.dump(),
                    "application/json");
  }
  static std::optional<nlohmann::json> input(const httplib::Request& req) {
    // With exceptions turned off, malformed text yields a discarded value instead of a throw, so
    // the caller can answer 400.
    auto body = nlohmann::json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object() || !body.contains("json")) return std::nullopt;
    return body["json"];
  }
  // Reads tokens_ without locking, so the caller must hold m_. The scheme must match "Bearer "
  // exactly, and its 7 characters are dropped to leave the token.
  std::optional<std::string> bearer(const httplib::Request& req) {
    auto h = req.get_header_value("Authorization");
    if (!h.starts_with("Bearer ")) return std::nullopt;
    auto token = h.substr(7);
    if (!tokens_.contains(token)) return std::nullopt;
    return token;
  }
  // Waits out a delay knob; the wait holds no lock, so other calls go on meanwhile.
  void wait_delay(const std::string& procedure) {
    // Stays zero when no delay is set, so the sleep below adds no real wait.
    std::chrono::milliseconds d{0};
    {
      std::lock_guard lock(m_);
      if (auto it = delays_.find(procedure); it != delays_.end()) {
        d = it->second;
        ++delayed_[procedure];
      }
    }
    std::this_thread::sleep_for(d);
  }
  // True when a knob answered for the procedure.
  bool failed(const std::string& procedure, httplib::Response& res) {
    // The caller must hold m_. Counting comes before the knob lookup, so calls answered with a
    // failure are counted too.
    ++calls_[procedure];
    auto it = failures_.find(procedure);
    if (it == failures_.end()) return false;
    res.status = it->second.status;
    res.set_content(it->second.body, "application/json");
    return true;
  }

  void routes() {
    auto& s = server_.server();
    s.Post("/api/trpc/launcherAuth.startLogin",
           [this](const httplib::Request& req, httplib::Response& res) {
             std::lock_guard lock(m_);
             if (failed("launcherAuth.startLogin", res)) return;
             auto in = input(req);
             static const std::regex loopback(R"(http://127\.0\.0\.1:[0-9]{1,5}/auth/callback)");
             // A missing key reads as null through the non-const operator[] and so fails
             // is_string(). The size 43 is that of an unpadded base64url SHA-256 digest: 256 bits
             // at 6 bits per character, rounded up.
             if (!in || !(*in)["codeChallenge"].is_string() ||
                 (*in)["codeChallenge"].get<std::string>().size() != 43 ||
                 (*in)["codeChallengeMethod"] != "S256" || !(*in)["redirectUri"].is_string() ||
                 !std::regex_match((*in)["redirectUri"].get<std::string>(), loopback)) {
               return trpc_error(res, 400, "Invalid launcher login request", "BAD_REQUEST");
             }
             std::string id = random_id();
             auto expires = std::chrono::system_clock::now() + request_lifetime_;
             requests_[id] = Request{(*in)["codeChallenge"], (*in)["redirectUri"], expires};
             last_redirect_uri_ = (*in)["redirectUri"];
             // origin() takes no lock, so it can be called while m_ is held.
             reply(res, {{"requestId", id},
                         {"loginUrl", origin() + "/launcher/login?request=" + id},
                         {"expiresAt", rfc3339(expires)}});
           });
    s.Get("/launcher/login", [this](const httplib::Request& req, httplib::Response& res) {
      std::string id = req.get_param_value("request");
      std::lock_guard lock(m_);
      if (!requests_.contains(id)) {
        res.status = 404;
        return res.set_content("Unknown sign-in request", "text/plain");
      }
      // Goes through the same approve route as the page's button, so both ways issue codes alike.
      if (auto_approve_) return res.set_redirect("/launcher/approve?request=" + id);
      res.set_content(
          "<!doctype html><html><head><title>Sign in</title></head><body><h1>Sign in to "
          "Kelvara</h1>"
          "<form method=\"get\" action=\"/launcher/approve\"><input type=\"hidden\" "
          "name=\"request\" "
          "value=\"" +
              id + "\"><button type=\"submit\">Sign in as " + user_.value("username", "player") +
              "</button></form></body></html>",
          "text/html; charset=utf-8");
    });
    s.Get("/launcher/approve", [this](const httplib::Request& req, httplib::Response& res) {
      std::string id = req.get_param_value("request");
      std::lock_guard lock(m_);
      auto it = requests_.find(id);
      if (it == requests_.end()) {
        res.status = 404;
        return res.set_content("Unknown sign-in request", "text/plain");
      }
      std::string code = random_id();
      // The request stays in place, so approving twice gives two codes for it; the first one
      // exchanged removes the request, and the other is then refused.
      codes_[code] = Code{id};
      // `state` carries the request id that startLogin returned, which lets the client match the
      // callback to its own request.
      res.set_redirect(it->second.redirect_uri + "?code=" + code + "&state=" + id);
    });
    s.Post("/api/trpc/launcherAuth.exchangeCode", [this](const httplib::Request& req,
                                                         httplib::Response& res) {
      // Must run before the lock below: wait_delay takes m_ itself, and std::mutex cannot be
      // locked twice by one thread.
      wait_delay("launcherAuth.exchangeCode");
      std::lock_guard lock(m_);
      if (failed("launcherAuth.exchangeCode", res)) return;
      auto in = input(req);
      if (!in || !(*in)["code"].is_string() || !(*in)["codeVerifier"].is_string() ||
          !(*in)["redirectUri"].is_string()) {
        return trpc_error(res, 400, "Invalid code exchange", "BAD_REQUEST");
      }
      auto code = codes_.find((*in)["code"]);
      if (code == codes_.end()) return trpc_error(res, 400, "Unknown or used code", "BAD_REQUEST");
      // Looked up before the code is erased, because the request id lives in the code's entry.
      auto request = requests_.find(code->second.request_id);
      codes_.erase(code);
      if (request == requests_.end())
        return trpc_error(res, 400, "Unknown or used code", "BAD_REQUEST");
      // Copied because erasing the entry invalidates the iterator, while the checks below still
      // need its fields. Code and request are both gone before those checks, so a wrong verifier,
      // address or expiry uses them up and the client has to begin again with startLogin.
      Request r = request->second;
      requests_.erase(request);
      std::string verifier = (*in)["codeVerifier"];
      unsigned char digest[SHA256_DIGEST_LENGTH];
      SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
      // The challenge is the base64url SHA-256 of the verifier's characters as sent, not of any
      // decoded form of them.
      if (base64url(digest, sizeof digest) != r.challenge)
        return trpc_error(res, 400, "PKCE check failed", "BAD_REQUEST");
      if ((*in)["redirectUri"] != r.redirect_uri)
        return trpc_error(res, 400, "Redirect address mismatch", "BAD_REQUEST");
      if (std::chrono::system_clock::now() >= r.expires)
        return trpc_error(res, 400, "Sign-in expired", "BAD_REQUEST");
      std::string token = random_id() + random_id();
      tokens_[token] = true;
      reply(res,
            {{"accessToken", token},
             {"expiresAt", rfc3339(std::chrono::system_clock::now() + std::chrono::hours(24 * 30))},
             {"user", user_}});
    });
    s.Get("/api/trpc/launcherAuth.me", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(m_);
      // The knob comes before the token check, so a set failure is returned even to a caller
      // without a valid token.
      if (failed("launcherAuth.me", res)) return;
      if (!bearer(req)) return trpc_error(res, 401, "Not signed in", "UNAUTHORIZED");
      reply(res, user_);
    });
    s.Post("/api/trpc/launcherAuth.logout",
           [this](const httplib::Request& req, httplib::Response& res) {
             wait_delay("launcherAuth.logout");
             std::lock_guard lock(m_);
             if (failed("launcherAuth.logout", res)) return;
             auto token = bearer(req);
             if (!token) return trpc_error(res, 401, "Not signed in", "UNAUTHORIZED");
             // From here on the same token gets 401 from both me and logout.
             tokens_.erase(*token);
             reply(res, {{"ok", true}});
           });
  }

  FakeHttpServer server_;
  bool auto_approve_;
  // Guards the members declared after it. Handlers hold it while they work, so they must not call
  // the public methods that lock it.
  std::mutex m_;
  std::map<std::string, Request> requests_;
  std::map<std::string, Code> codes_;
  // Only the presence of a key counts; the bool is not read.
  std::map<std::string, bool> tokens_;
  std::map<std::string, Failure> failures_;
  std::map<std::string, int> calls_;
  // Consulted by the exchangeCode and logout handlers, which call wait_delay.
  std::map<std::string, std::chrono::milliseconds> delays_;
  std::map<std::string, int> delayed_;
  std::string last_redirect_uri_;
  std::chrono::seconds request_lifetime_{600};
  nlohmann::json user_ = {
      {"id", "user-1"}, {"email", "player@example.test"}, {"username", "Player One"}};
};

}  // namespace kv_test
