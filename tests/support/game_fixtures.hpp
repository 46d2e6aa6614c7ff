#pragma once
// Shared set-up of the game-library tests: a real database in a temporary
// folder, fixture files, and captured log records.
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/logging.hpp"
#include "db/database.hpp"
#include "launcher/state.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app_handle.hpp"

namespace kv_test::game_library {

namespace fs = std::filesystem;

inline void write_file(const fs::path& p, const std::string& content = {}) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << content;
}

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A game folder as an update killed midway through its apply leaves it: the
// new Grid.exe and an added file in place, the game's data file and version
// file only in ".kv_bak", which carries the restore marker.
inline void leave_interrupted_update(const fs::path& install) {
  write_file(install / ".kv_bak/Grid.exe", "old exe");
  write_file(install / ".kv_bak/data/a.pak", "old a");
  write_file(install / ".kv_bak/version", "1.0");
  write_file(install / ".kv_bak/.kv_restore_pending");
  write_file(install / "Grid.exe", "new exe");
  write_file(install / "data/new/b.pak", "new b");
  fs::remove(install / "data/a.pak");
  fs::remove(install / "version");
}

// Whether the game folder holds what it held before that update, plus the
// file the update added.
inline void expect_put_back(const fs::path& install) {
  EXPECT_EQ(read_file(install / "Grid.exe"), "old exe");
  EXPECT_EQ(read_file(install / "data/a.pak"), "old a");
  EXPECT_EQ(read_file(install / "version"), "1.0");
  EXPECT_EQ(read_file(install / "data/new/b.pak"), "new b");
  EXPECT_FALSE(fs::exists(install / ".kv_bak/.kv_restore_pending"));
}

// The application state over a fresh database file.
struct StateFixture {
  TempDir dir;
  std::shared_ptr<kv_launcher_lib::launcher::AppState> state;
  std::shared_ptr<TestAppHandle> app = std::make_shared<TestAppHandle>();

  StateFixture() {
    auto opened = kv_launcher_lib::db::Database::open((dir.path() / "launcher.db").string());
    if (!opened) throw std::runtime_error(opened.error().message);
    state = std::make_shared<kv_launcher_lib::launcher::AppState>();
    state->database =
        std::make_shared<kv_launcher_lib::launcher::Locked<kv_launcher_lib::db::Database>>(
            std::move(*opened));
    app->manage(state);
  }
  kv_launcher_lib::launcher::AppState& app_state() { return *state; }
  fs::path db_path() const { return dir.path() / "launcher.db"; }
};

// Records every log line while alive.
class LogCapture {
 public:
  struct Record {
    kv_launcher_lib::base::Level level;
    std::string target;
    std::string message;
  };
  LogCapture()
      : guard_([this](kv_launcher_lib::base::Level level, std::string_view target,
                      std::string_view message) {
          std::lock_guard lock(mutex_);
          records_.push_back({level, std::string(target), std::string(message)});
        }) {}
  std::vector<Record> records() const {
    std::lock_guard lock(mutex_);
    return records_;
  }
  std::vector<std::string> messages(kv_launcher_lib::base::Level level,
                                    std::string_view target) const {
    std::vector<std::string> out;
    for (const auto& r : records()) {
      if (r.level == level && r.target == target) out.push_back(r.message);
    }
    return out;
  }
  bool contains(std::string_view needle) const {
    for (const auto& r : records()) {
      if (r.message.find(needle) != std::string::npos) return true;
    }
    return false;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Record> records_;
  kv_launcher_lib::base::HookGuard guard_;
};

// The app_notification events as (level, message) pairs.
inline std::vector<std::pair<std::string, std::string>> notifications(const TestAppHandle& app) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& e : app.events_named("app_notification")) {
    out.emplace_back(e.payload.at("level").get<std::string>(),
                     e.payload.at("message").get<std::string>());
  }
  return out;
}

}  // namespace kv_test::game_library
