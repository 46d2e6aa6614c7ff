#pragma once
// Raw SQL on a database file over a connection of its own, as a user editing
// the file by hand, a full disk or a damaged file would change it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kv_test {

// Runs each statement of `sql` in turn; `value`, when given, is bound as text
// to ?1 of every statement that has it (any bytes, not only UTF-8).
inline void raw_exec(const std::filesystem::path& file, const std::string& sql,
                     std::optional<std::string_view> value = std::nullopt) {
  sqlite3* opened = nullptr;
  const int rc = sqlite3_open(file.c_str(), &opened);
  const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> conn(opened, sqlite3_close);
  ASSERT_EQ(rc, SQLITE_OK) << file;
  for (const char* rest = sql.c_str(); *rest != '\0';) {
    sqlite3_stmt* prepared = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(conn.get(), rest, -1, &prepared, &rest), SQLITE_OK)
        << sqlite3_errmsg(conn.get());
    if (prepared == nullptr) continue;  // only blank space or a comment was left
    const std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> statement(prepared,
                                                                               sqlite3_finalize);
    if (value && sqlite3_bind_parameter_count(prepared) > 0) {
      sqlite3_bind_text(prepared, 1, value->data(), static_cast<int>(value->size()),
                        SQLITE_TRANSIENT);
    }
    int step = SQLITE_ROW;
    while (step == SQLITE_ROW) step = sqlite3_step(prepared);
    ASSERT_EQ(step, SQLITE_DONE) << sqlite3_errmsg(conn.get());
  }
}

}  // namespace kv_test
