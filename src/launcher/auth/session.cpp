/*
 * Converts the signed-in account between the record the launcher uses and the JSON text kept in
 * the database row. Loading tells three outcomes apart: a session, no stored session, and an
 * error. Both functions use the database they are handed and take no lock, so the caller must hold
 * it for the whole call.
 */
#include "launcher/auth/session.hpp"

#include <fmt/format.h>

#include "base/try.hpp"

namespace kv_launcher_lib::launcher::auth {

db::Result<std::optional<AuthSession>> load_session(db::Database& db) {
  auto stored = TRY(db.load_auth_session());
  if (!stored) return std::optional<AuthSession>{};
  // Parsed before any field is moved out of the row, so an account that fails to parse yields an
  // error and no half-filled session.
  auto user = website_trpc_client::read_user_json(stored->user_json);
  if (!user) {
    return std::unexpected(db::DbError{
        fmt::format("Conversion error from type {} at index: {}, {}", "Text", 2, user.error())});
  }
  return AuthSession{std::move(stored->access_token), std::move(stored->expires_at),
                     std::move(*user), std::move(stored->created_at),
                     std::move(stored->updated_at)};
}

db::Result<void> save_session(db::Database& db, const AuthSession& session) {
  std::string user_json;
  try {
    // dump() throws on text that is not valid UTF-8; caught here, that becomes an ordinary
    // database error and nothing is written.
    user_json = website_trpc_client::to_json(session.user).dump();
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(db::DbError{e.what()});
  }
  return db.save_auth_session(db::LauncherAuthSession{session.access_token, session.expires_at,
                                                      std::move(user_json), session.created_at,
                                                      session.updated_at});
}

}  // namespace kv_launcher_lib::launcher::auth
