#include "launcher/auth/sign_in.hpp"

#include "base/http/url.hpp"
#include "base/logging.hpp"
#include "base/runtime.hpp"
#include "base/text/rfc3339.hpp"
#include "base/try.hpp"
#include "launcher/auth/callback.hpp"
#include "launcher/auth/pkce.hpp"
#include "launcher/auth/session.hpp"
#include "website_trpc_client/launcher_auth.hpp"

namespace kv_launcher_lib::launcher::auth {
namespace {

using website_trpc_client::WebsiteClientError;
using Kind = WebsiteClientError::Kind;

const LauncherAuthState SIGNED_OUT{};

bool not_expired(const std::string& expires_at) {
  auto when = base::text::parse_rfc3339(expires_at);
  return when && *when > std::chrono::time_point_cast<std::chrono::microseconds>(
                             std::chrono::system_clock::now());
}

// The same stored sign-in as one read earlier: a sign-out or a new sign-in in
// between makes a refresh's outcome stale.
bool same_session(const std::optional<AuthSession>& now, const AuthSession& before) {
  return now && now->access_token == before.access_token && now->created_at == before.created_at &&
         now->expires_at == before.expires_at;
}

LauncherAuthState signed_in(const AuthSession& s) {
  return {true, s.user, s.expires_at};
}

std::expected<std::optional<AuthSession>, std::string> load(AppState& app_state) {
  auto db = app_state.database->lock();
  auto stored = load_session(*db);
  if (!stored) return std::unexpected(stored.error().message);
  return std::move(*stored);
}

// What a sign-out needs of the stored sign-in: its token alone. A row whose
// account or dates no longer read is signed out all the same, since a stored
// secret must not outlive the user's request to end it; when even the token
// does not read there is nothing to give back, and the row just goes.
std::optional<std::string> stored_token(db::Database& db) {
  auto token = db.load_auth_token();
  if (!token) {
    base::warn(LOG_TARGET, "Stored launcher sign-in token could not be read: {}",
               token.error().message);
    return std::nullopt;
  }
  return std::move(*token);
}

// Tells the website that `token` is no longer used; a failure is only logged.
void tell_signed_out(AppState& app_state, const std::string& token) {
  auto told = website_trpc_client::launcher_auth::logout(*app_state.website, token);
  if (!told) {
    base::debug(LOG_TARGET, "Website launcher logout failed: {}",
                website_trpc_client::website_error_text(std::move(told.error())));
  }
}

// Applies `change` to the stored sign-in only while it is still `seen`;
// otherwise answers what is stored now.
template <typename Change>
std::expected<LauncherAuthState, std::string> if_unchanged(AppState& app_state,
                                                           const AuthSession& seen, Change change) {
  auto db = app_state.database->lock();
  auto now = load_session(*db);
  if (!now) return std::unexpected(now.error().message);
  if (!same_session(*now, seen)) return *now ? signed_in(**now) : SIGNED_OUT;
  return change(*db);
}

}  // namespace

nlohmann::ordered_json to_json(const LauncherAuthState& s) {
  nlohmann::ordered_json j;
  j["logged_in"] = s.logged_in;
  j["user"] = s.user ? website_trpc_client::to_json(*s.user) : nlohmann::ordered_json(nullptr);
  j["expires_at"] =
      s.expires_at ? nlohmann::ordered_json(*s.expires_at) : nlohmann::ordered_json(nullptr);
  return j;
}

nlohmann::ordered_json to_json(const LauncherLoginPending& p) {
  nlohmann::ordered_json j;
  j["pending"] = true;
  j["request_id"] = p.request_id;
  j["expires_at"] = p.expires_at;
  return j;
}

std::expected<LauncherAuthState, std::string> refresh_auth_state(AppState& app_state) {
  auto stored = TRY(load(app_state));
  if (!stored) return SIGNED_OUT;
  const AuthSession seen = *stored;
  auto remove = [](db::Database& db) -> std::expected<LauncherAuthState, std::string> {
    if (auto deleted = db.delete_auth_session(); !deleted)
      return std::unexpected(deleted.error().message);
    return SIGNED_OUT;
  };
  if (!not_expired(seen.expires_at)) return if_unchanged(app_state, seen, remove);

  auto user = website_trpc_client::launcher_auth::me(*app_state.website, seen.access_token);
  if (user) {
    return if_unchanged(app_state, seen,
                        [&](db::Database& db) -> std::expected<LauncherAuthState, std::string> {
                          AuthSession updated = seen;
                          updated.user = *user;
                          if (auto saved = save_session(db, updated); !saved)
                            return std::unexpected(saved.error().message);
                          return LauncherAuthState{true, *user, seen.expires_at};
                        });
  }
  if (user.error().kind == Kind::Unauthorized || user.error().kind == Kind::Forbidden) {
    base::debug(LOG_TARGET, "Stored launcher auth token rejected by website: {}",
                website_trpc_client::website_error_text(std::move(user.error())));
    return if_unchanged(app_state, seen, remove);
  }
  base::debug(LOG_TARGET,
              "Could not refresh launcher auth state from website, using cached session: {}",
              website_trpc_client::website_error_text(std::move(user.error())));
  return if_unchanged(app_state, seen,
                      [&](db::Database&) -> std::expected<LauncherAuthState, std::string> {
                        return signed_in(seen);
                      });
}

std::expected<LauncherAuthState, std::string> logout(AppState& app_state) {
  std::optional<std::string> told = stored_token(*app_state.database->lock());
  if (told) tell_signed_out(app_state, *told);
  std::optional<std::string> late;
  {
    auto db = app_state.database->lock();
    // A code exchange may have stored its sign-in while the website was told
    // about the earlier one; that token ends here too.
    if (auto now = db->load_auth_token(); now && *now && *now != told) late = std::move(*now);
    if (auto deleted = db->delete_auth_session(); !deleted)
      return std::unexpected(deleted.error().message);
    auto pending = app_state.pending_login->lock();
    pending->reset();
    ++app_state.sign_outs;
  }
  if (late) tell_signed_out(app_state, *late);
  return SIGNED_OUT;
}

std::expected<LauncherLoginPending, std::string> start_login(const std::shared_ptr<AppHandle>& app,
                                                             AppState& app_state) {
  auto listener = TRY(LoginListener::bind_loopback(app_state.login_limits));
  auto port = TRY(listener.port());
  std::string verifier = make_code_verifier();
  std::string redirect_uri = "http://127.0.0.1:" + std::to_string(port) + "/auth/callback";
  website_trpc_client::StartLoginInput input{sha256_digest(verifier), "S256", redirect_uri,
                                             "Kelvara Launcher"};
  auto started = website_trpc_client::launcher_auth::start_login(*app_state.website, input);
  if (!started)
    return std::unexpected(website_trpc_client::website_error_text(std::move(started.error())));

  *app_state.pending_login->lock() = PendingLauncherLogin{started->request_id, std::move(verifier),
                                                          redirect_uri, started->expires_at};

  // Only web addresses go to the system's handler: the website's answer must
  // not be able to start another program.
  auto address = base::http::parse_url(started->login_url);
  std::optional<std::string> refused;
  if (!address) {
    refused = "the address is not a valid URL";
  } else if (address->scheme != "http" && address->scheme != "https") {
    refused = "only http and https addresses are opened";
  } else if (!app->open_url(started->login_url)) {
    refused = "the system could not open the address";
  }
  if (refused) {
    app_state.pending_login->lock()->reset();
    return std::unexpected("Could not open website login: " + *refused);
  }
  base::spawn_long([listener = std::make_shared<LoginListener>(std::move(listener)), app,
                    request_id = started->request_id]() mutable {
    accept_login_callback(std::move(*listener), app, request_id);
  });
  return LauncherLoginPending{started->request_id, started->expires_at};
}

std::expected<LauncherAuthState, std::string> exchange_login_code(
    AppState& app_state, const std::string& code, const std::string& request_state) {
  PendingLauncherLogin pending;
  std::uint64_t sign_outs = 0;
  {
    auto slot = app_state.pending_login->lock();
    if (!*slot || (*slot)->request_id != request_state)
      return std::unexpected("Unknown launcher login state");
    if (!not_expired((*slot)->expires_at)) {
      slot->reset();
      return std::unexpected("Launcher login request expired");
    }
    pending = std::move(**slot);
    slot->reset();
    sign_outs = app_state.sign_outs;
  }
  auto exchanged = website_trpc_client::launcher_auth::exchange_code(
      *app_state.website,
      website_trpc_client::ExchangeCodeInput{code, pending.code_verifier, pending.redirect_uri});
  if (!exchanged)
    return std::unexpected(website_trpc_client::website_error_text(std::move(exchanged.error())));
  {
    auto db = app_state.database->lock();
    if (app_state.sign_outs == sign_outs) {
      auto saved = save_session(*db, AuthSession{exchanged->access_token, exchanged->expires_at,
                                                 exchanged->user, "", ""});
      if (!saved) return std::unexpected(saved.error().message);
      return LauncherAuthState{true, exchanged->user, exchanged->expires_at};
    }
  }
  // The user signed out while the website answered: that sign-out ended this
  // sign-in, so its token is given back instead of being stored.
  tell_signed_out(app_state, exchanged->access_token);
  return std::unexpected("Unknown launcher login state");
}

void emit_login_failed(AppHandle& app, const std::string& message) {
  nlohmann::ordered_json payload;
  payload["message"] = message;
  try {
    app.emit(FAILED_EVENT, payload);
  } catch (...) {
    // The page may be gone; the outcome is logged all the same.
  }
  base::debug(LOG_TARGET, "Launcher auth callback failed: {}", message);
}

}  // namespace kv_launcher_lib::launcher::auth
