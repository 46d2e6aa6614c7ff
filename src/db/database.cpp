#include "db/database.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "base/json/read.hpp"
#include "base/logging.hpp"
#include "base/text/base64.hpp"
#include "base/text/debug.hpp"
#include "base/text/rfc3339.hpp"
#include "base/text/utf8.hpp"
#include "base/try.hpp"
#include "platform/data_protection.hpp"

namespace kv_launcher_lib::db {
namespace {

constexpr std::string_view TARGET = "kv_launcher_lib::db";
constexpr int OPEN_FLAGS =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;

constexpr const char* BATCH_A = R"(
    CREATE TABLE IF NOT EXISTS config (
        key TEXT PRIMARY KEY,
        value TEXT NOT NULL
    );
    INSERT INTO config (key, value)
    SELECT 'version', '1'
    WHERE NOT EXISTS (SELECT 1 FROM config WHERE key = 'version');
)";

constexpr const char* AUTH_SESSION_TABLE = R"(
    CREATE TABLE IF NOT EXISTS launcher_auth_session (
        id INTEGER PRIMARY KEY CHECK (id = 1),
        access_token TEXT NOT NULL,
        expires_at TEXT NOT NULL,
        user_json TEXT NOT NULL,
        created_at TEXT NOT NULL,
        updated_at TEXT NOT NULL
    );
)";

constexpr const char* GAMES_TABLE = R"(
    CREATE TABLE IF NOT EXISTS games (
        name TEXT PRIMARY KEY,
        banner_url TEXT,
        logo_url TEXT,
        local_path TEXT,
        is_steam BOOL,
        version TEXT
    );
)";

DbError sqlite_error(sqlite3* conn) {
  return DbError{sqlite3_errmsg(conn)};
}

// One prepared statement; finalized on every path.
class Statement {
 public:
  Statement(sqlite3* conn, const char* sql) : conn_(conn) {
    rc_ = sqlite3_prepare_v2(conn, sql, -1, &stmt_, nullptr);
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return rc_ == SQLITE_OK; }
  DbError error() const { return sqlite_error(conn_); }

  // SQLite copies the text, so it need live only for this call; unless
  // `outlives_step`, which the caller promises when the text stays until the
  // statement has run.
  bool bind(int i, std::optional<std::string_view> v, bool outlives_step = false) {
    rc_ = v ? sqlite3_bind_text(stmt_, i, v->data(), static_cast<int>(v->size()),
                                outlives_step ? SQLITE_STATIC : SQLITE_TRANSIENT)
            : sqlite3_bind_null(stmt_, i);
    return ok();
  }
  bool bind(int i, std::optional<bool> v) {
    rc_ = v ? sqlite3_bind_int(stmt_, i, *v ? 1 : 0) : sqlite3_bind_null(stmt_, i);
    return ok();
  }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step() { return sqlite3_step(stmt_); }
  sqlite3_stmt* get() { return stmt_; }

 private:
  sqlite3* conn_;
  sqlite3_stmt* stmt_ = nullptr;
  int rc_;
};

// The parameters are views that SQLite reads in place: they live until this
// returns, and a stored text (a news list may be 8 MiB) is not copied twice
// more on its way.
Result<void> execute(sqlite3* conn, const char* sql,
                     std::initializer_list<std::optional<std::string_view>> params) {
  Statement st(conn, sql);
  if (!st.ok()) return std::unexpected(st.error());
  int i = 1;
  for (const auto& p : params) {
    if (!st.bind(i++, p, true)) return std::unexpected(st.error());
  }
  int rc = st.step();
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) return std::unexpected(st.error());
  return {};
}

// Takes the write lock before its first read, so a read-modify-write cannot interleave
// with another launcher's on the same file; rolled back unless committed.
class WriteTransaction {
 public:
  static Result<WriteTransaction> begin(sqlite3* conn) {
    // IMMEDIATE: a deferred transaction that reads first would, on meeting another
    // writer, fail at its first write without waiting.
    if (sqlite3_exec(conn, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
      return std::unexpected(sqlite_error(conn));
    return WriteTransaction(conn);
  }
  WriteTransaction(WriteTransaction&& other) noexcept
      : conn_(std::exchange(other.conn_, nullptr)) {}
  WriteTransaction& operator=(WriteTransaction&&) = delete;
  ~WriteTransaction() {
    if (conn_) sqlite3_exec(conn_, "ROLLBACK", nullptr, nullptr, nullptr);
  }

  Result<void> commit() {
    if (sqlite3_exec(conn_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
      return std::unexpected(sqlite_error(conn_));
    conn_ = nullptr;
    return {};
  }

 private:
  explicit WriteTransaction(sqlite3* conn) : conn_(conn) {}
  sqlite3* conn_;
};

std::string_view storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

Result<std::optional<std::string>> column_optional_text(sqlite3_stmt* st, int i) {
  int type = sqlite3_column_type(st, i);
  if (type == SQLITE_NULL) return std::optional<std::string>{};
  const char* name = sqlite3_column_name(st, i);
  if (type != SQLITE_TEXT) {
    return std::unexpected(DbError{fmt::format("Invalid column type {} at index: {}, name: {}",
                                               storage_class_name(type), i, name ? name : "")});
  }
  std::string text(reinterpret_cast<const char*>(sqlite3_column_text(st, i)),
                   static_cast<std::size_t>(sqlite3_column_bytes(st, i)));
  if (!base::text::is_valid_utf8(text)) {
    return std::unexpected(DbError{
        fmt::format("Conversion error from type Text at index: {}, invalid utf-8 in column {}", i,
                    name ? name : "")});
  }
  return std::optional<std::string>(std::move(text));
}

Result<std::string> column_text(sqlite3_stmt* st, int i) {
  auto v = TRY(column_optional_text(st, i));
  if (!v) {
    const char* name = sqlite3_column_name(st, i);
    return std::unexpected(DbError{
        fmt::format("Invalid column type Null at index: {}, name: {}", i, name ? name : "")});
  }
  return std::move(*v);
}

// A stored token that is not one this user protected is taken as written: rows
// written in the clear stay readable and are protected at their next save.
std::string unprotect_token(const std::string& stored) {
  auto blob = base::text::base64_decode(stored);
  if (!blob) return stored;
  auto plain = platform::unprotect_for_user(*blob);
  if (!plain) return stored;
  return std::string(plain->begin(), plain->end());
}

// The "version" row's text; none when there is no such row.
Result<std::optional<std::string>> stored_schema_version(sqlite3* conn) {
  Statement st(conn, "SELECT value FROM config WHERE key = 'version'");
  if (!st.ok()) return std::unexpected(st.error());
  int step = st.step();
  if (step == SQLITE_DONE) return std::optional<std::string>{};
  if (step != SQLITE_ROW) return std::unexpected(st.error());
  return std::optional<std::string>(TRY(column_text(st.get(), 0)));
}

// Whether the batches would change nothing: the version row is there and every table
// they would create for that version exists.
Result<bool> schema_is_complete(sqlite3* conn) {
  Statement st(conn,
               "SELECT name FROM sqlite_master WHERE type = 'table' AND name IN "
               "('config', 'games', 'launcher_auth_session')");
  if (!st.ok()) return std::unexpected(st.error());
  std::vector<std::string> tables;
  int rc;
  while ((rc = st.step()) == SQLITE_ROW) tables.push_back(TRY(column_text(st.get(), 0)));
  if (rc != SQLITE_DONE) return std::unexpected(st.error());
  auto has = [&](std::string_view name) {
    return std::find(tables.begin(), tables.end(), name) != tables.end();
  };
  if (!has("config") || !has("launcher_auth_session")) return false;
  const auto version = TRY(stored_schema_version(conn));
  return version && (has("games") || schema_version_of(*version) != 1);
}

// Batches A, B (for version 1) and C, inside the caller's write transaction.
Result<void> create_schema(sqlite3* conn) {
  if (sqlite3_exec(conn, BATCH_A, nullptr, nullptr, nullptr) != SQLITE_OK)
    return std::unexpected(sqlite_error(conn));
  const auto version = TRY(stored_schema_version(conn));
  if (!version) return std::unexpected(DbError{"Query returned no rows"});
  if (schema_version_of(*version) == 1) {
    std::string batch_b = std::string(GAMES_TABLE) + AUTH_SESSION_TABLE;
    if (sqlite3_exec(conn, batch_b.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
      return std::unexpected(sqlite_error(conn));
  }
  if (sqlite3_exec(conn, AUTH_SESSION_TABLE, nullptr, nullptr, nullptr) != SQLITE_OK)
    return std::unexpected(sqlite_error(conn));
  return {};
}

}  // namespace

void Database::Closer::operator()(sqlite3* db) const {
  sqlite3_close_v2(db);
}

long long schema_version_of(const std::string& text) {
  std::string_view s(text);
  std::string_view digits = s;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  if (digits.empty()) return 1;
  for (char c : digits) {
    if (c < '0' || c > '9') return 1;
  }
  // from_chars takes no "+": parse the magnitude with the sign it means.
  std::string normalized = s[0] == '+' ? std::string(digits) : std::string(s);
  long long value = 0;
  auto [ptr, ec] = std::from_chars(normalized.data(), normalized.data() + normalized.size(), value);
  if (ec != std::errc() || ptr != normalized.data() + normalized.size()) return 1;
  return value;
}

Result<Database> Database::open(const std::string& path) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, OPEN_FLAGS, nullptr);
  Database db(raw);
  if (rc != SQLITE_OK) {
    return std::unexpected(raw ? sqlite_error(raw) : DbError{sqlite3_errstr(rc)});
  }
  sqlite3* conn = db.conn_.get();
  // Set before the first statement: two launchers started together both create the schema,
  // and without a wait the one that loses the race to SQLite's lock fails at once.
  sqlite3_busy_timeout(conn, static_cast<int>(BUSY_TIMEOUT.count()));
  // FULL syncs the data but not the removal of the rollback journal, so a power cut just
  // after a commit can roll it back on the next open: a game update's stored version would
  // then name the old files although the new ones are on disk. EXTRA syncs that removal too.
  if (sqlite3_exec(conn, "PRAGMA synchronous = EXTRA", nullptr, nullptr, nullptr) != SQLITE_OK)
    return std::unexpected(sqlite_error(conn));
  // A stored news list can take megabytes: with the page cache's default size, writing
  // one spills its pages to the file midway, each spill syncing the journal first, which
  // costs more than the write itself. The largest write is one such list, so its pages
  // are held until the commit.
  if (sqlite3_exec(conn, "PRAGMA cache_spill = OFF", nullptr, nullptr, nullptr) != SQLITE_OK)
    return std::unexpected(sqlite_error(conn));
  // Batch A's insert takes the write lock even when it inserts nothing, and SQLite's lock
  // does not queue its waiters: beside another launcher that writes again at once after
  // each commit, the wait for it can pass the busy timeout. A complete schema is therefore
  // only read, under the shared lock that such a writer leaves free most of the time.
  // A read-only file takes the writing path, which fails as it always has.
  if (sqlite3_db_readonly(conn, "main") == 0 && TRY(schema_is_complete(conn))) return db;
  auto transaction = TRY(WriteTransaction::begin(conn));
  TRY(create_schema(conn));
  TRY(transaction.commit());
  return db;
}

Result<std::optional<std::string>> Database::get_config(const std::string& key) {
  Statement st(conn_.get(), "\n    SELECT value FROM config WHERE key = ?1;\n");
  if (!st.ok() || !st.bind(1, std::optional<std::string>(key))) return std::unexpected(st.error());
  int rc = st.step();
  if (rc == SQLITE_DONE) return std::optional<std::string>{};
  if (rc != SQLITE_ROW) return std::unexpected(st.error());
  return std::optional<std::string>(TRY(column_text(st.get(), 0)));
}

Result<void> Database::set_config(const std::string& key, const std::string& value) {
  return execute(conn_.get(), R"(
    INSERT INTO config (key, value)
    VALUES (?1, ?2)
    ON CONFLICT(key) DO UPDATE SET value = excluded.value;
)",
                 {key, value});
}

Result<std::optional<std::string>> Database::get_news_cache(const std::string& game_id) {
  return get_config("news_cache:" + game_id);
}

Result<void> Database::save_news_cache(const std::string& game_id, const std::string& news_json) {
  base::debug(TARGET, "Saving news cache for '{}'", game_id);
  return set_config("news_cache:" + game_id, news_json);
}

Result<std::vector<std::string>> Database::get_favorite_games() {
  const auto text = TRY(get_config("favorite_games"));
  std::vector<std::string> out;
  if (!text) return out;
  auto parsed = base::json::parse(*text);
  if (!parsed || !parsed->value.is_array()) return out;
  for (const auto& item : parsed->value) {
    if (!item.is_string()) return std::vector<std::string>{};
    out.push_back(item.get<std::string>());
  }
  return out;
}

Result<void> Database::save_favorite_games(const std::vector<std::string>& games) {
  std::string text;
  try {
    text = nlohmann::json(games).dump();
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(DbError{e.what()});
  }
  base::debug(TARGET, "Saving favorite games config: {}", text);
  return set_config("favorite_games", text);
}

Result<void> Database::set_favorite_game(catalogue::KnownTitle title, bool favorite) {
  auto transaction = TRY(WriteTransaction::begin(conn_.get()));
  auto list = TRY(get_favorite_games());
  std::string slug(catalogue::title_slug(title));
  bool present = std::find(list.begin(), list.end(), slug) != list.end();
  if (present && !favorite) std::erase(list, slug);
  if (!present && favorite) list.push_back(slug);
  TRY(save_favorite_games(list));
  return transaction.commit();
}

Result<std::optional<GameRecord>> Database::get_game_entry(const std::string& name) {
  Statement st(conn_.get(), R"(
    SELECT name, banner_url, logo_url, local_path, is_steam, version
    FROM games
    WHERE name = ?1;
)");
  if (!st.ok() || !st.bind(1, std::optional<std::string>(name))) return std::unexpected(st.error());
  int rc = st.step();
  if (rc == SQLITE_DONE) return std::optional<GameRecord>{};
  if (rc != SQLITE_ROW) return std::unexpected(st.error());
  const std::string stored = TRY(column_text(st.get(), 0));
  auto title = catalogue::parse_game_id(stored);
  if (!title) {
    return std::unexpected(
        DbError{fmt::format("Invalid column name: {}", fmt::format("Unknown title: {}", stored))});
  }
  GameRecord r{*title, {}, {}, {}, {}, {}};
  for (auto [index, field] :
       {std::pair{1, &r.banner_url}, {2, &r.logo_url}, {3, &r.local_path}, {5, &r.version}}) {
    *field = TRY(column_optional_text(st.get(), index));
  }
  int steam_type = sqlite3_column_type(st.get(), 4);
  if (steam_type == SQLITE_INTEGER) {
    r.is_steam = sqlite3_column_int64(st.get(), 4) != 0;
  } else if (steam_type != SQLITE_NULL) {
    return std::unexpected(DbError{fmt::format("Invalid column type {} at index: 4, name: is_steam",
                                               storage_class_name(steam_type))});
  }
  return std::optional<GameRecord>(std::move(r));
}

Result<void> Database::save_game_entry(const GameRecord& record) {
  std::string slug(catalogue::title_slug(record.title));
  base::debug(TARGET, "Saving game entry '{}' at path {} (steam={}, version={})", slug,
              base::text::debug_option(record.local_path),
              base::text::debug_option(record.is_steam), base::text::debug_option(record.version));
  auto result = [&]() -> Result<void> {
    Statement st(conn_.get(), R"(
    INSERT INTO games (name, banner_url, logo_url, local_path, is_steam, version)
    VALUES (?1, ?2, ?3, ?4, ?5, ?6)
    ON CONFLICT(name) DO UPDATE SET
    banner_url = excluded.banner_url,
    logo_url = excluded.logo_url,
    local_path = excluded.local_path,
    is_steam = excluded.is_steam,
    version = excluded.version;
)");
    if (!st.ok() || !st.bind(1, std::optional<std::string>(slug)) ||
        !st.bind(2, record.banner_url) || !st.bind(3, record.logo_url) ||
        !st.bind(4, record.local_path) || !st.bind(5, record.is_steam) ||
        !st.bind(6, record.version)) {
      return std::unexpected(st.error());
    }
    if (st.step() != SQLITE_DONE) return std::unexpected(st.error());
    return {};
  }();
  if (!result)
    base::error(TARGET, "Failed to save game entry '{}': {}", slug, result.error().message);
  return result;
}

Result<void> Database::update_game_version(catalogue::KnownTitle title,
                                           const std::string& version) {
  return execute(conn_.get(), R"(
    UPDATE games
    SET version = ?2
    WHERE name = ?1;
)",
                 {std::string(catalogue::title_slug(title)), version});
}

Result<void> Database::delete_game_entry(catalogue::KnownTitle title) {
  return execute(conn_.get(), "DELETE FROM games WHERE name = ?1",
                 {std::string(catalogue::title_slug(title))});
}

Result<std::optional<LauncherAuthSession>> Database::load_auth_session() {
  Statement st(conn_.get(), R"(
    SELECT access_token, expires_at, user_json, created_at, updated_at
    FROM launcher_auth_session
    WHERE id = 1;
)");
  if (!st.ok()) return std::unexpected(st.error());
  int rc = st.step();
  if (rc == SQLITE_DONE) return std::optional<LauncherAuthSession>{};
  if (rc != SQLITE_ROW) return std::unexpected(st.error());
  std::array<std::string, 5> cols;
  for (int i = 0; i < 5; ++i) {
    cols[static_cast<std::size_t>(i)] = TRY(column_text(st.get(), i));
  }
  LauncherAuthSession s;
  s.access_token = unprotect_token(cols[0]);
  s.expires_at = cols[1];
  s.user_json = cols[2];
  s.created_at = cols[3];
  s.updated_at = cols[4];
  return std::optional<LauncherAuthSession>(std::move(s));
}

Result<std::optional<std::string>> Database::load_auth_token() {
  Statement st(conn_.get(), "SELECT access_token FROM launcher_auth_session WHERE id = 1;");
  if (!st.ok()) return std::unexpected(st.error());
  int rc = st.step();
  if (rc == SQLITE_DONE) return std::optional<std::string>{};
  if (rc != SQLITE_ROW) return std::unexpected(st.error());
  return std::optional<std::string>(unprotect_token(TRY(column_text(st.get(), 0))));
}

Result<void> Database::save_auth_session(const LauncherAuthSession& session) {
  std::string now = base::text::format_rfc3339_utc(std::chrono::system_clock::now());
  auto blob = platform::protect_for_user(
      std::vector<std::uint8_t>(session.access_token.begin(), session.access_token.end()));
  if (!blob) return std::unexpected(DbError{"Failed to protect access token: " + blob.error()});
  return execute(conn_.get(), R"(
    INSERT INTO launcher_auth_session (
    id,
    access_token,
    expires_at,
    user_json,
    created_at,
    updated_at
    )
    VALUES (1, ?1, ?2, ?3, ?4, ?5)
    ON CONFLICT(id) DO UPDATE SET
    access_token = excluded.access_token,
    expires_at = excluded.expires_at,
    user_json = excluded.user_json,
    updated_at = excluded.updated_at;
)",
                 {base::text::base64_encode(*blob), session.expires_at, session.user_json,
                  session.created_at.empty() ? now : session.created_at, now});
}

Result<void> Database::delete_auth_session() {
  return execute(conn_.get(), "DELETE FROM launcher_auth_session WHERE id = 1", {});
}

}  // namespace kv_launcher_lib::db
