#pragma once
// The launcher's SQLite store: preferences and caches, game rows, the sign-in.
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/known_title.hpp"

struct sqlite3;

namespace kv_launcher_lib::db {

struct DbError {
  std::string message;
};

template <typename T>
using Result = std::expected<T, DbError>;

struct GameRecord {
  catalogue::KnownTitle title;
  std::optional<std::string> banner_url;
  std::optional<std::string> logo_url;
  std::optional<std::string> local_path;
  std::optional<bool> is_steam;
  std::optional<std::string> version;
};

// The stored sign-in; the account is kept as the JSON text its reader maps.
struct LauncherAuthSession {
  std::string access_token;  // in the clear in memory only
  std::string expires_at;
  std::string user_json;
  std::string created_at;
  std::string updated_at;
};

// How long a statement waits while another connection, usually another launcher on the
// same file, holds SQLite's lock, before it fails with "database is locked". Another
// launcher holds it for one statement, so a wait this long ends only on a stuck holder.
inline constexpr std::chrono::milliseconds BUSY_TIMEOUT{5000};

class Database {
 public:
  [[nodiscard]] static Result<Database> open(const std::string& path);

  [[nodiscard]] Result<std::optional<std::string>> get_config(const std::string& key);
  [[nodiscard]] Result<void> set_config(const std::string& key, const std::string& value);

  // The cached news list of a game as the JSON text it was saved as.
  [[nodiscard]] Result<std::optional<std::string>> get_news_cache(const std::string& game_id);
  [[nodiscard]] Result<void> save_news_cache(const std::string& game_id,
                                             const std::string& news_json);

  [[nodiscard]] Result<std::vector<std::string>> get_favorite_games();
  [[nodiscard]] Result<void> save_favorite_games(const std::vector<std::string>& games);
  [[nodiscard]] Result<void> set_favorite_game(catalogue::KnownTitle title, bool favorite);

  [[nodiscard]] Result<std::optional<GameRecord>> get_game_entry(const std::string& name);
  [[nodiscard]] Result<void> save_game_entry(const GameRecord& record);
  [[nodiscard]] Result<void> update_game_version(catalogue::KnownTitle title,
                                                 const std::string& version);
  [[nodiscard]] Result<void> delete_game_entry(catalogue::KnownTitle title);

  [[nodiscard]] Result<std::optional<LauncherAuthSession>> load_auth_session();
  // The access token alone, for a sign-out of a row whose other values no
  // longer read.
  [[nodiscard]] Result<std::optional<std::string>> load_auth_token();
  [[nodiscard]] Result<void> save_auth_session(const LauncherAuthSession& session);
  [[nodiscard]] Result<void> delete_auth_session();

 private:
  struct Closer {
    void operator()(sqlite3* db) const;
  };
  explicit Database(sqlite3* conn) : conn_(conn) {}
  std::unique_ptr<sqlite3, Closer> conn_;
};

// The schema version rule: an optionally signed decimal 64-bit integer, else 1.
long long schema_version_of(const std::string& text);

}  // namespace kv_launcher_lib::db
