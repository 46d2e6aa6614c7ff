#pragma once
// The stored sign-in as the launcher uses it: the database keeps the account as
// JSON text, read and written here with the website's account records.
#include <optional>
#include <string>

#include "db/database.hpp"
#include "website_trpc_client/records.hpp"

namespace kv_launcher_lib::launcher::auth {

struct AuthSession {
  std::string access_token;  // in the clear in memory only
  std::string expires_at;
  website_trpc_client::LauncherUser user;
  std::string created_at;
  std::string updated_at;
};

// A stored account that does not read as one is the row's conversion error.
[[nodiscard]] db::Result<std::optional<AuthSession>> load_session(db::Database& db);
[[nodiscard]] db::Result<void> save_session(db::Database& db, const AuthSession& session);

}  // namespace kv_launcher_lib::launcher::auth
