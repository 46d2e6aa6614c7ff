// A game update killed (kill -9) at each of its stages, then the launcher's
// start-up and the next update: every file whole old or whole new, no backup
// or work folder left, and the next update installs at its first attempt.
// Each update runs in a child process with its own fake update service; the
// test process itself starts no thread, so every fork is clean.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/known_title.hpp"
#include "db/database.hpp"
#include "fakes/fake_http_server.hpp"
#include "game_updater/pipeline.hpp"
#include "game_updater/restore_record.hpp"
#include "support/file_tree.hpp"
#include "support/scoped_env.hpp"
#include "support/signed_archive_builder.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
namespace gu = kv_launcher_lib::game_updater;
namespace db = kv_launcher_lib::db;
using kv_launcher_lib::catalogue::KnownTitle;
using kv_test::Tree;

namespace {

const kv_test::TestKeyPair& signer() {
  static const auto k = kv_test::TestKeyPair::generate();
  return k;
}

// Where the child kills itself. Counts are 1-based; 0 is never.
struct KillPoint {
  const char* name;
  std::string step;  // as this update_progress step begins
  int rename = 0;    // before this backup move
  int place = 0;     // before this file is placed
  int copy = 0;      // once this copy's bytes are synced, before its real name
  bool after_version = false;
  bool installed = false;  // the new files are in place after the restart
  const char* version = "1.0";
  bool restart = true;  // the launcher starts again before the next update
  int fail = 0;         // this file cannot be placed: no kill, the apply rolls back
};

// The game's row over the real database file, as the launcher keeps it.
class Row final : public gu::GameRowStore {
 public:
  Row(db::Database& d, bool kill_after_store) : db_(d), kill_(kill_after_store) {}
  std::expected<std::optional<gu::InstalledGame>, std::string> read() override {
    auto row = db_.get_game_entry("grid");
    if (!row) return std::unexpected(row.error().message);
    if (!*row) return std::nullopt;
    return gu::InstalledGame{(*row)->version, (*row)->local_path};
  }
  std::expected<void, std::string> store_version(const std::string& version) override {
    if (auto r = db_.update_game_version(KnownTitle::Grid, version); !r)
      return std::unexpected(r.error().message);
    if (kill_) ::kill(::getpid(), SIGKILL);
    return {};
  }

 private:
  db::Database& db_;
  bool kill_;
};

struct UpdatedGame {
  kv_test::TempDir dir;
  kv_test::ScopedEnv runtime_dir{"XDG_RUNTIME_DIR", (dir / "run").string()};
  kv_test::ScopedEnv cache{"XDG_CACHE_HOME", (dir / "cache").string()};
  kv_test::ScopedEnv data{"XDG_DATA_HOME", (dir / "data").string()};
  fs::path db_file = dir / "launcher.db";
  fs::path work_base = dir / "cache/kv-launcher-tmp/kv-updater";
  fs::path install;
  Tree old_files = {{"Game.exe", "old exe"}, {"keep.txt", "not in the update"}, {"version", "1.0"}};
  Tree new_files = {{"Game.exe", "new exe"}, {"keep.txt", "not in the update"}};
  std::vector<std::string> added;
  std::string archive;

  // `large`: the size of one more added file, copied long enough to be caught at it.
  explicit UpdatedGame(fs::path install_dir, std::size_t large = 0)
      : install(std::move(install_dir)) {
    fs::create_directories(dir / "run");
    fs::permissions(dir / "run", fs::perms::owner_all, fs::perm_options::replace);
    kv_test::ArchiveSpec spec;
    spec.entries = {{"Game.exe", "new exe"}};
    for (int i = 0; i < 4; ++i) {
      const std::string name = "data/f" + std::to_string(i) + ".pak";
      old_files[name] = "old " + std::to_string(i);
      new_files[name] = "new " + std::to_string(i) + std::string(100000, 'n');
      spec.entries.emplace_back(name, new_files[name]);
    }
    std::vector<std::pair<std::string, std::size_t>> adds = {{"data/added.pak", 300000},
                                                             {"data/more/added.pak", 300000}};
    if (large > 0) adds.emplace_back("data/large.pak", large);
    for (const auto& [name, size] : adds) {
      new_files[name] = std::string(size, 'a');
      spec.entries.emplace_back(name, new_files[name]);
      added.push_back(name);
    }
    spec.signatures = {{&signer()}};
    archive = kv_test::build_signed_archive(spec);
  }

  void reset() {
    fs::remove_all(install);
    fs::remove_all(work_base);
    fs::create_directories(work_base.parent_path());  // the user's temporary folder
    fs::create_directories(install);
    for (const auto& [k, v] : old_files) kv_test::write_file(install / k, v);
    fs::remove(db_file);
    auto d = db::Database::open(db_file.string());
    ASSERT_TRUE(d) << d.error().message;
    ASSERT_TRUE(d->save_game_entry(db::GameRecord{KnownTitle::Grid, std::nullopt, std::nullopt,
                                                  install.string(), false, "1.0"}));
  }

  std::optional<std::string> stored_version() {
    auto d = db::Database::open(db_file.string());
    if (!d) return "unreadable";
    auto row = d->get_game_entry("grid");
    return row && *row ? (*row)->version : std::nullopt;
  }

  // Runs one update in a child process; answers its wait status.
  int update_in_child(const KillPoint* kill) {
    int status = -1;
    ::waitpid(start_update(kill), &status, 0);
    return status;
  }

  pid_t start_update(const KillPoint* kill) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child != 0) return child;
    ::alarm(30);  // a child that hangs ends, and the case fails
    kv_test::FakeHttpServer server;
    server.server().Get("/client.zip", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(archive, "application/zip");
    });
    const Served update{server.start()};
    auto d = db::Database::open(db_file.string());
    if (!d) ::_exit(3);
    Row row(*d, kill && kill->after_version);
    int renames = 0, places = 0, copies = 0;
    auto die = [] { ::kill(::getpid(), SIGKILL); };
    gu::InstallOps ops;
    if (kill) {
      ops.rename = [&](const fs::path& from, const fs::path& to) {
        if (++renames == kill->rename) die();
        return gu::rename_file(from, to);
      };
      ops.place = [&](const fs::path& from, const fs::path& to) -> gu::IoResult {
        if (++places == kill->place) die();
        if (places == kill->fail) return std::unexpected(std::string("Input/output error"));
        if (kill->copy == 0) return gu::place_file(from, to);
        auto sync = [&](const fs::path& p, gu::SyncKind k) {
          if (k == gu::SyncKind::FileData && ++copies == kill->copy) die();
          return gu::sync_path(p, k);
        };
        return gu::copy_into_place(from, to, sync);
      };
    }
    const gu::UpdateProgressSink sink("grid",
                                      [&](std::string_view, const nlohmann::ordered_json& p) {
                                        if (kill && p["step"] == kill->step) die();
                                      });
    const gu::UpdateKeys keys{signer().public_hex(), signer().public_hex()};
    auto session = gu::UpdateSession::begin(work_base);
    if (!session) ::_exit(4);
    auto r = gu::run_game_update(*session, sink, update.data(archive), row, keys, ops);
    if (!r) std::fprintf(stderr, "update failed: %s\n", r.error().display().c_str());
    session->end();
    ::_exit(r ? 0 : 1);
  }

  // The manifest's update for the archive served at `origin`.
  struct Served {
    std::string origin;
    kv_launcher_lib::launcher_api_client::UpdateData data(const std::string& bytes) const {
      return {"2.0", origin + "/client.zip", kv_test::sha256_hex(bytes), bytes.size(),
              "2024-01-01"};
    }
  };

  std::vector<std::string> partial_files() const {
    std::vector<std::string> out;
    for (auto& e : fs::recursive_directory_iterator(install)) {
      if (e.path().filename().native().ends_with(gu::PARTIAL_FILE_SUFFIX))
        out.push_back(e.path().string());
    }
    return out;
  }

  void expect_whole(const KillPoint& k) {
    EXPECT_FALSE(fs::exists(install / ".kv_bak"));
    EXPECT_FALSE(fs::exists(work_base));
    EXPECT_EQ(partial_files(), std::vector<std::string>{});
    EXPECT_EQ(stored_version(), k.version);
    const Tree files = kv_test::snapshot(install);
    if (k.installed) {
      EXPECT_EQ(files, new_files);
      return;
    }
    // The files the update added are gone, and so is the folder it made for one.
    for (const auto& name : added) {
      EXPECT_FALSE(files.contains(name)) << name << " left with " << files.at(name).size() << " of "
                                         << new_files.at(name).size() << " bytes";
    }
    EXPECT_EQ(files, old_files);
    EXPECT_FALSE(fs::exists(install / "data/more"));
  }

  // What the marker says the update adds.
  std::optional<std::vector<std::string>> recorded_added() const {
    const auto record =
        gu::decode_restore_record(kv_test::read_file(install / ".kv_bak/.kv_restore_pending"));
    if (!record) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& p : record->added) out.push_back(p.string());
    return out;
  }
};

void run_kill_table(UpdatedGame& s) {
  const KillPoint points[] = {
      {"archive downloaded", "Unpacking"},
      {"unpacked, nothing installed", "Installing"},
      {"unpacked, updated again without a restart", "Installing", 0, 0, 0, false, false, "1.0",
       false},
      {"marker on disk, nothing moved", "", 1},
      {"backup half done", "", 3},
      {"apply half done", "", 0, 3},
      {"a copy synced, not yet under its name", "", 0, 0, 5},
      {"an added file placed, the next one fails: rolled back", "", 0, 0, 0, false, false, "1.0",
       true, 7},
      {"files installed, version not stored", "Finalizing", 0, 0, 0, false, true},
      {"version stored, backup not removed", "", 0, 0, 0, true, true, "2.0"},
  };
  for (const auto& k : points) {
    SCOPED_TRACE(k.name);
    s.reset();
    const int killed = s.update_in_child(&k);
    if (k.fail) {
      // The rollback alone leaves the old version whole, the added files gone.
      ASSERT_TRUE(WIFEXITED(killed) && WEXITSTATUS(killed) == 1) << killed;
      EXPECT_EQ(kv_test::without_backup(kv_test::snapshot(s.install)), s.old_files);
      EXPECT_FALSE(fs::exists(s.install / "data/more"));
      EXPECT_FALSE(fs::exists(s.install / ".kv_bak/.kv_restore_pending"));
    } else {
      ASSERT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGKILL) << killed;
    }
    if (k.rename || k.place || k.copy) {
      EXPECT_EQ(s.recorded_added(), s.added);
    }
    if (k.copy) {
      EXPECT_EQ(s.partial_files().size(), 1u);
    }

    if (k.restart) {
      gu::restore_interrupted_updates({s.install});  // the next start
      s.expect_whole(k);
    }

    if (s.stored_version() == "2.0") continue;  // up to date: nothing to install
    const int next = s.update_in_child(nullptr);
    ASSERT_TRUE(WIFEXITED(next) && WEXITSTATUS(next) == 0) << next;
    s.expect_whole({"next update", "", 0, 0, 0, false, true, "2.0"});
  }
}

}  // namespace

TEST(InterruptedUpdate, AKillAtAnyStageEndsWholeAndTheNextUpdateInstalls) {
  UpdatedGame s({});
  s.install = s.dir / "game";
  run_kill_table(s);
}

TEST(InterruptedUpdate, AGameFolderOnAnotherFileSystemGetsNoHalfWrittenFile) {
  // A private mount table: the tmpfs goes with this process.
  if (::unshare(CLONE_NEWNS) != 0 ||
      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    GTEST_SKIP() << "no tmpfs for the game folder (needs mount rights): " << std::strerror(errno);
  }
  UpdatedGame s({});
  const fs::path mount_point = s.dir / "tmpfs";
  s.install = mount_point / "game";
  fs::create_directories(mount_point);
  if (::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=256m") != 0)
    GTEST_SKIP() << "no tmpfs for the game folder: " << std::strerror(errno);
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{mount_point};
  run_kill_table(s);

  // Killed the moment a large added file starts to be copied in: its real
  // name never holds a part of it.
  UpdatedGame large({}, 48 << 20);
  large.install = mount_point / "large";
  large.reset();
  const pid_t child = large.start_update(nullptr);
  const fs::path target = large.install / "data/large.pak";
  int status = 0;
  while (!fs::exists(target) && !fs::exists(fs::path(target) += gu::PARTIAL_FILE_SUFFIX) &&
         ::waitpid(child, &status, WNOHANG) == 0) {
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the copy ended before the kill";
  gu::restore_interrupted_updates({large.install});
  large.expect_whole({"killed mid-copy", ""});

  // The same file on a disk too small for it: the update fails and rolls back,
  // and nothing is left under its name or beside it.
  const fs::path small_disk = s.dir / "small";
  fs::create_directories(small_disk);
  ASSERT_EQ(::mount("tmpfs", small_disk.c_str(), "tmpfs", 0, "size=4m"), 0) << std::strerror(errno);
  const Unmount unmount_small{small_disk};
  large.install = small_disk / "game";
  large.reset();
  status = large.update_in_child(nullptr);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_FALSE(fs::exists(large.install / "data/large.pak"));
  EXPECT_EQ(large.partial_files(), std::vector<std::string>{});
  gu::restore_interrupted_updates({large.install});
  large.expect_whole({"full disk", ""});
}
