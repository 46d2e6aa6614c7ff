// Installing update files behind ".kv_bak", with the copy-back on failure.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game_updater/backup.hpp"
#include "game_updater/restore_record.hpp"
#include "support/file_tree.hpp"
#include "support/signed_archive_builder.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
namespace gu = kv_launcher_lib::game_updater;
using kv_test::read_file;
using kv_test::snapshot;
using kv_test::Tree;
using kv_test::without_backup;
using kv_test::write_file;

namespace {

std::vector<fs::path> paths(std::initializer_list<const char*> list) {
  return {list.begin(), list.end()};
}

// Each Game gets its own temporary folder with the installed game and the unpacked update side by
// side. The keys of both trees are paths relative to those folders, the same form as the list
// handed to install_update_files.
struct Game {
  kv_test::TempDir tmp;
  fs::path install = tmp / "game";
  fs::path unpacked = tmp / "unpacked";
  Game(const Tree& installed, const Tree& update) {
    fs::create_directories(install);
    fs::create_directories(unpacked);
    for (const auto& [k, v] : installed) write_file(install / k, v);
    for (const auto& [k, v] : update) write_file(unpacked / k, v);
  }
};

// Fails the operation whose source ends with `name`, once.
gu::FileOp failing_on(const std::string& name, gu::FileOp real, int err = EIO) {
  // The flag sits behind a shared_ptr so that copies of the returned FileOp share it. Once it is
  // set, a later operation on the same name, such as the rollback's, goes through to the real one.
  auto done = std::make_shared<bool>(false);
  return [=](const fs::path& from, const fs::path& to) -> gu::IoResult {
    if (!*done && from.filename() == name) {
      *done = true;
      return std::unexpected(std::error_code(err, std::generic_category()).message() +
                             " (os error " + std::to_string(err) + ")");
    }
    return real(from, to);
  };
}

}  // namespace

TEST(InstallUpdateFiles, SuccessMovesReplacedFilesAndTheVersionIntoTheBackup) {
  Game g({{"a.pak", "old a"},
          {"data/maps/m.pak", "old m"},
          {"keep.txt", "untouched"},
          {"version", "1.0"}},
         {{"a.pak", "new a"}, {"data/maps/m.pak", "new m"}, {"data/new/n.pak", "new n"}});
  // An earlier failed update left files and folders in the backup.
  write_file(g.install / ".kv_bak/stale.bin", "stale");
  // No restore marker lies beside these leftovers, so the install empties them out instead of
  // putting them back; the expected tree below holds neither.
  write_file(g.install / ".kv_bak/old/dir/x", "x");

  auto r = gu::install_update_files(g.install, g.unpacked,
                                    paths({"a.pak", "data/maps/m.pak", "data/new/n.pak"}));
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(snapshot(g.install), (Tree{{"a.pak", "new a"},
                                       {"data/maps/m.pak", "new m"},
                                       {"data/new/n.pak", "new n"},
                                       {"keep.txt", "untouched"},
                                       {".kv_bak/a.pak", "old a"},
                                       {".kv_bak/data/maps/m.pak", "old m"},
                                       {".kv_bak/version", "1.0"}}));
  // Removing the backup also removes the old version file, and the install writes no new one, so
  // whoever runs the update has to store the new version itself.
  gu::remove_backup_dir(g.install);
  EXPECT_FALSE(fs::exists(g.install / ".kv_bak"));
  EXPECT_FALSE(fs::exists(g.install / "version"));
}

TEST(InstallUpdateFiles, FoldersAndMissingSourcesAreSkipped) {
  // The four listed paths cover a folder only in the game, a folder only in the update, an
  // ordinary new file and a name neither side has. Just the ordinary file is placed, and the
  // others are no error.
  Game g({{"dir_in_game/inner", "i"}, {"version", "1"}},
         {{"dir_in_update/inner", "u"}, {"plain", "p"}});
  auto r = gu::install_update_files(g.install, g.unpacked,
                                    paths({"dir_in_game", "dir_in_update", "plain", "ghost"}));
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(snapshot(g.install),
            (Tree{{"dir_in_game/inner", "i"}, {"plain", "p"}, {".kv_bak/version", "1"}}));

  // An empty list moves only the version file.
  Game e({{"version", "2"}, {"x", "x"}}, {});
  ASSERT_TRUE(gu::install_update_files(e.install, e.unpacked, {}).has_value());
  EXPECT_EQ(snapshot(e.install), (Tree{{"x", "x"}, {".kv_bak/version", "2"}}));
}

TEST(InstallUpdateFiles, RollbackAfterAFailedCopyRestoresEveryFileByteForByte) {
  // The length of 7 counts the five characters of "old a", the zero byte and 0xFF. Without it the
  // string would end at the zero byte, and a rollback that damaged binary data could go unnoticed.
  const Tree before = {{"a.pak", std::string("old a\0\xFF", 7)},
                       {"c.pak", "old c"},
                       {"sub/d.pak", "old d"},
                       {"e.pak", "old e"},
                       {"version", "1.0"},
                       {"other.txt", "other"}};
  Game g(before, {{"a.pak", "new a"},
                  {"n.pak", "new n"},
                  {"c.pak", "new c"},
                  {"sub/d.pak", "new d"},
                  {"e.pak", "new e"}});
  gu::InstallOps ops;
  // When this fails, a.pak and n.pak are already placed while sub/d.pak and e.pak are not, so the
  // rollback meets replaced, added and still absent files in one run. ops.rename keeps its default
  // and really moves files.
  ops.place = failing_on("c.pak", gu::copy_file_replace);  // the third listed file

  auto r = gu::install_update_files(g.install, g.unpacked,
                                    paths({"a.pak", "n.pak", "c.pak", "sub/d.pak", "e.pak"}), ops);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "update apply failed: Input/output error (os error 5); rollback completed");
  // The file added before the failure goes too: the old version, whole.
  EXPECT_EQ(without_backup(snapshot(g.install)), before);
  // Moved back, not copied: only the marker-free, emptied folders remain.
  EXPECT_FALSE(fs::exists(g.install / ".kv_bak/e.pak"));
  gu::remove_backup_dir(g.install);
  EXPECT_FALSE(fs::exists(g.install / ".kv_bak"));
}

namespace {

// A file system with `free_bytes` left: a copy writes what fits, then fails
// with ENOSPC and leaves the target cut short, as a real full disk does.
gu::FileOp disk_with(std::size_t free_bytes) {
  // The remaining space is shared by all calls and copies of the operation and never grows back,
  // so the copies of one run draw on a single budget.
  auto left = std::make_shared<std::size_t>(free_bytes);
  return [left](const fs::path& from, const fs::path& to) -> gu::IoResult {
    const std::string data = read_file(from);
    // With 4 bytes left and the 15-byte "new exe, longer", fits is 4, the target ends up as "new "
    // and the call fails. A file that exactly uses up the space still succeeds.
    const std::size_t fits = std::min(*left, data.size());
    write_file(to, data.substr(0, fits));
    *left -= fits;
    if (fits < data.size())
      return std::unexpected(std::string("No space left on device (os error 28)"));
    return {};
  };
}

// Renames out of the backup folder fail (the rollback's moves), others work.
gu::FileOp rollback_blocked() {
  // Just files directly in .kv_bak match, since the parent folder's name is compared; a saved
  // .kv_bak/sub/data.pak has the parent "sub" and can still be moved.
  return [](const fs::path& from, const fs::path& to) -> gu::IoResult {
    if (from.parent_path().filename() == ".kv_bak")
      return std::unexpected(std::string("Permission denied (os error 13)"));
    return gu::rename_file(from, to);
  };
}

}  // namespace

TEST(InstallUpdateFiles, AFullDiskDuringApplyLosesNothing) {
  const Tree before = {{"Game.exe", "original exe"}, {"data.pak", "old data"}, {"version", "1.0"}};
  const Tree update = {{"Game.exe", "new exe, longer"}, {"data.pak", "new data"}};
  const auto list = paths({"Game.exe", "data.pak"});

  // The first copy runs out of space half way; the rollback needs none.
  Game g(before, update);
  gu::InstallOps ops;
  ops.place = disk_with(4);
  auto r = gu::install_update_files(g.install, g.unpacked, list, ops);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(),
            "update apply failed: No space left on device (os error 28); rollback completed");
  // The backup is not filtered out of the snapshot here, so this also proves that no saved file or
  // marker is left inside it.
  EXPECT_EQ(snapshot(g.install), before);
}

TEST(InstallUpdateFiles, ABackupThatAFailedRollbackLeftIsPutBackNeverEmptied) {
  const Tree before = {
      {"Game.exe", "original exe"}, {"sub/data.pak", "old data"}, {"version", "1.0"}};
  const Tree update = {{"Game.exe", "new exe"}, {"sub/data.pak", "new data"}};
  const auto list = paths({"Game.exe", "sub/data.pak"});
  Game g(before, update);
  // A link among the game's files goes back as the link.
  write_file(g.tmp / "elsewhere/target.dll", "target");
  fs::create_symlink(g.tmp / "elsewhere/target.dll", g.install / "link.dll");
  write_file(g.unpacked / "link.dll", "new link");
  auto with_link = list;
  with_link.push_back("link.dll");
  gu::InstallOps ops;
  // Three bytes cut "new exe" to "new", so placing fails at the first file, after the backup step
  // has moved the old files and the version away.
  ops.place = disk_with(3);
  ops.rename = [blocked = rollback_blocked()](const fs::path& from, const fs::path& to) {
    return blocked(from, to);
  };
  auto r = gu::install_update_files(g.install, g.unpacked, with_link, ops);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(),
            "update apply failed: No space left on device (os error 28); rollback also failed: "
            "Permission denied (os error 13)");
  EXPECT_EQ(read_file(g.install / "Game.exe"), "new");  // cut short
  EXPECT_EQ(read_file(g.install / ".kv_bak/Game.exe"), "original exe");

  // Cleaning up after the failure keeps the only copy of the game's files.
  gu::remove_backup_dir(g.install);
  EXPECT_EQ(read_file(g.install / ".kv_bak/Game.exe"), "original exe");

  // The next update puts them back before it empties the backup.
  Game next(before, {});
  ASSERT_TRUE(gu::install_update_files(g.install, next.unpacked, {}).has_value());
  Tree expected = before;
  // The version file is put back with the others and then moved into the emptied backup again,
  // because an install saves it even when nothing is listed.
  expected.erase("version");
  expected[".kv_bak/version"] = "1.0";
  // snapshot reads through the link and sees the target's text, so the kind of the entry needs the
  // separate is_symlink check.
  expected["link.dll"] = "target";
  EXPECT_EQ(snapshot(g.install), expected);
  EXPECT_TRUE(fs::is_symlink(g.install / "link.dll"));
  EXPECT_EQ(read_file(g.tmp / "elsewhere/target.dll"), "target");
}

TEST(InstallUpdateFiles, ABackupThatCannotBePutBackRefusesTheUpdate) {
  const Tree before = {{"Game.exe", "original exe"}, {"version", "1.0"}};
  Game g(before, {{"Game.exe", "new exe"}});
  gu::InstallOps ops;
  // With no space at all, placing fails at the first file; together with the blocked renames this
  // leaves the old exe and the version in the backup.
  ops.place = disk_with(0);
  ops.rename = rollback_blocked();
  ASSERT_FALSE(
      gu::install_update_files(g.install, g.unpacked, paths({"Game.exe"}), ops).has_value());

  // A folder now sits where the saved file must go back.
  fs::remove(g.install / "Game.exe");
  // A file cannot be renamed over a folder, which is what gives "Is a directory", error 21, with
  // the real operations used next.
  write_file(g.install / "Game.exe/inner", "x");
  auto r = gu::install_update_files(g.install, g.unpacked, paths({"Game.exe"}));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "update backup failed: files of an earlier failed update wait in " +
                           (g.install / ".kv_bak").string() +
                           " and could not be put back: Is a directory (os error 21)");
  EXPECT_EQ(read_file(g.install / ".kv_bak/Game.exe"), "original exe");
  // What could go back did; nothing is lost either way.
  const fs::path version =
      fs::exists(g.install / "version") ? g.install / "version" : g.install / ".kv_bak/version";
  // The version may go back before or after the failing file, so either place is accepted as long
  // as its text is whole.
  EXPECT_EQ(read_file(version), "1.0");
}

TEST(InstallUpdateFiles, AFailedBackupMovesEverythingBack) {
  const Tree before = {
      {"a.pak", "old a"}, {"b.pak", "old b"}, {"c.pak", "old c"}, {"version", "1.0"}};
  Game g(before, {{"a.pak", "new a"}, {"b.pak", "new b"}, {"c.pak", "new c"}});
  gu::InstallOps ops;
  // a.pak and b.pak are already in the backup when the third move fails. The failure happens once,
  // so the moves back are not disturbed.
  ops.rename = failing_on("c.pak", gu::rename_file, EBUSY);
  auto r = gu::install_update_files(g.install, g.unpacked, paths({"a.pak", "b.pak", "c.pak"}), ops);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "update backup failed: Device or resource busy (os error 16)");
  EXPECT_EQ(without_backup(snapshot(g.install)), before);
  // An empty folder means that the marker is gone as well, so a later restore_pending_backup would
  // find nothing to put back.
  EXPECT_TRUE(fs::is_empty(g.install / ".kv_bak"));

  // The version file is the last move; its failure undoes the others too.
  Game v(before, {{"a.pak", "new a"}});
  // This name is not in the list; the install moves it by itself after the listed files, so a.pak
  // is already saved when the failure comes.
  ops.rename = failing_on("version", gu::rename_file, EBUSY);
  ASSERT_FALSE(gu::install_update_files(v.install, v.unpacked, paths({"a.pak"}), ops).has_value());
  EXPECT_EQ(without_backup(snapshot(v.install)), before);
}

TEST(InstallUpdateFiles, BackupPathThatIsNoFolderIsRefused) {
  const Tree before = {{"a.pak", "old a"}, {"version", "1"}};
  {
    Game g(before, {{"a.pak", "new a"}});
    write_file(g.install / ".kv_bak", "a file");
    auto r = gu::install_update_files(g.install, g.unpacked, paths({"a.pak"}));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "update backup failed: backup path is not a directory at " +
                             (g.install / ".kv_bak").string());
    Tree expected = before;
    expected[".kv_bak"] = "a file";
    EXPECT_EQ(snapshot(g.install), expected);
  }
  {
    // A link is refused, not followed: the folder it points at keeps its files.
    Game g(before, {{"a.pak", "new a"}});
    write_file(g.tmp / "precious/keep.txt", "keep");
    fs::create_directory_symlink(g.tmp / "precious", g.install / ".kv_bak");
    auto r = gu::install_update_files(g.install, g.unpacked, paths({"a.pak"}));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "update backup failed: backup path is a symbolic link at " +
                             (g.install / ".kv_bak").string());
    EXPECT_EQ(read_file(g.tmp / "precious/keep.txt"), "keep");
    EXPECT_EQ(read_file(g.install / "a.pak"), "old a");
    // The cleanup must not follow the link either, or it would delete the files of the folder it
    // points at.
    gu::remove_backup_dir(g.install);
    EXPECT_EQ(read_file(g.tmp / "precious/keep.txt"), "keep");
  }
}

TEST(RestorePendingBackup, AnUpdateKilledMidApplyIsPutBackWholeOnce) {
  Tree before = {{"Game.exe", "old exe"}, {"version", "1.0"}};
  Tree update = {{"Game.exe", "new exe"}};
  std::vector<fs::path> list = {"Game.exe"};
  for (int i = 0; i < 8; ++i) {
    const std::string name = "data/f" + std::to_string(i) + ".pak";
    before[name] = "old " + std::to_string(i);
    update[name] = "new " + std::to_string(i);
    list.emplace_back(name);
  }
  update["data/added.pak"] = "added";
  list.emplace_back("data/added.pak");
  // Added in a folder of its own, before the kill.
  update["data/new/early.pak"] = "early";
  // At the front of the list this file is placed first, so the restore finds a new folder that it
  // has to take away again.
  list.insert(list.begin(), "data/new/early.pak");
  Game g(before, update);
  // The user's own file of the pattern the copies use, and one such copy of
  // the update's that a kill cut off.
  write_file(g.install / "keep/my_notes.kv_partial", "mine");
  // Having it in the expected tree demands that the restore spares it: its name ends like a
  // cut-off copy, but it belongs to no file of the update.
  before["keep/my_notes.kv_partial"] = "mine";

  // A real kill -9 of the process that runs the install, as it puts the fourth file in.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(20);  // a child stuck on a lock inherited mid-use ends, and the test fails
    // The order is data/new/early.pak, Game.exe, data/f0.pak, data/f1.pak. The count is raised
    // before the file is placed, so the kill comes while f1.pak is still missing. SIGKILL cannot
    // be caught, so no rollback or destructor runs in the child.
    int placed = 0;
    gu::InstallOps ops;
    ops.place = [&](const fs::path& from, const fs::path& to) {
      if (++placed == 4) ::kill(::getpid(), SIGKILL);
      return gu::place_file(from, to);
    };
    (void)gu::install_update_files(g.install, g.unpacked, list, ops);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

  // Three new files in, the other old ones only in the marked backup.
  write_file(g.install / "data/f2.pak.kv_partial", "cut off");
  const Tree crashed = without_backup(snapshot(g.install));
  EXPECT_EQ(crashed.at("data/new/early.pak"), "early");
  EXPECT_EQ(crashed.at("Game.exe"), "new exe");
  EXPECT_EQ(crashed.at("data/f0.pak"), "new 0");
  EXPECT_FALSE(crashed.contains("data/f1.pak"));
  EXPECT_FALSE(crashed.contains("version"));
  ASSERT_TRUE(fs::exists(g.install / ".kv_bak/.kv_restore_pending"));

  auto restored = gu::restore_pending_backup(g.install);
  ASSERT_TRUE(restored.has_value()) << restored.error();
  EXPECT_EQ(*restored, 10u);  // the exe, eight data files, the version file
  // The equality also covers deletions: early.pak, which the update added, and the cut-off
  // f2.pak.kv_partial must be gone, while the user's note stays.
  EXPECT_EQ(without_backup(snapshot(g.install)), before);
  EXPECT_FALSE(fs::exists(g.install / "data/new"));
  EXPECT_FALSE(fs::exists(g.install / ".kv_bak"));  // a finished restore leaves no folder
  EXPECT_EQ(gu::restore_pending_backup(g.install).value(), 0u);
  EXPECT_EQ(without_backup(snapshot(g.install)), before);
}

TEST(RestorePendingBackup, ABackupWithoutTheMarkerIsRemovedNothingPutBack) {
  // Left by an update killed as it removed its backup, after storing its version.
  const Tree before = {{"Game.exe", "current exe"}, {".kv_bak/Game.exe", "older exe"}};
  Game g(before, {});
  write_file(g.install / "data/x.pak.kv_partial", "not ours to judge without the marker");
  // Without the marker the update counts as finished, so putting the older exe back would undo it;
  // the result 0 says that no file was restored.
  EXPECT_EQ(gu::restore_pending_backup(g.install).value(), 0u);
  EXPECT_EQ(snapshot(g.install),
            (Tree{{"Game.exe", "current exe"},
                  {"data/x.pak.kv_partial", "not ours to judge without the marker"}}));
  EXPECT_FALSE(fs::exists(g.install / ".kv_bak"));

  Game none({{"Game.exe", "exe"}}, {});
  EXPECT_EQ(gu::restore_pending_backup(none.install).value(), 0u);
  EXPECT_FALSE(fs::exists(none.install / ".kv_bak"));
}

namespace {

// What decides what reaches the disk, in order: syncs, renames and placed
// files, each marked with whether the restore marker was there at that moment
// ("M") or not ("-"); paths relative to the game folder.
struct DiskTrace {
  fs::path install;
  std::vector<std::string> steps;

  // Each hook calls this before its operation, so the mark tells the state just before the step,
  // not after it.
  void note(const std::string& what) {
    const bool marked = fs::exists(install / ".kv_bak/.kv_restore_pending");
    steps.push_back((marked ? "M " : "- ") + what);
  }
  // Paths outside the game folder, such as the unpacked files, are cut to their file name, so the
  // expected steps do not depend on the temporary folder. The game folder itself comes out as ".".
  std::string rel(const fs::path& p) const {
    const auto r = p.lexically_relative(install);
    return r.empty() || r.native().starts_with("..") ? p.filename().string() : r.string();
  }
  // `across`: every file is copied in, as from another file system.
  gu::InstallOps ops(bool across) {
    gu::InstallOps o;
    o.rename = [this](const fs::path& from, const fs::path& to) {
      note("rename " + rel(from) + " > " + rel(to));
      return gu::rename_file(from, to);
    };
    o.sync = [this](const fs::path& p, gu::SyncKind kind) {
      // Indexed by the numeric value of SyncKind, so the names must stay in that enum's order.
      static const char* const names[] = {"data", "folder", "file system"};
      note(std::string(names[static_cast<int>(kind)]) + " " + rel(p));
      return gu::sync_path(p, kind);
    };
    if (across) {
      // Copies the two hooks set above, so the syncs and renames inside copy_into_place are traced
      // too. Both must be assigned before this line, or the captured copies would not trace.
      o.place = [sync = o.sync, rename = o.rename](const fs::path& from, const fs::path& to) {
        return gu::copy_into_place(from, to, sync, rename);
      };
    } else {
      o.place = [this](const fs::path& from, const fs::path& to) {
        note("place " + rel(to));
        return gu::place_file(from, to);
      };
    }
    return o;
  }
};

}  // namespace

TEST(DurableInstall, TheMarkerThePlacedFilesAndTheMarkersRemovalReachTheDiskInOrder) {
  const Tree before = {{"Game.exe", "old exe"}, {"keep.txt", "kept"}, {"version", "1.0"}};
  const Tree update = {{"Game.exe", "new exe"}, {"data/new.pak", "new"}};
  // The marker has to be on disk before the first old file moves. A power cut that kept a move but
  // lost the marker would leave a backup that restore_pending_backup deletes as finished, and with
  // it the only copy of the old file.
  const std::vector<std::string> marker_on_disk = {
      "M data .kv_bak/.kv_restore_pending", "M folder .kv_bak", "M folder .",
      "M rename Game.exe > .kv_bak/Game.exe", "M rename version > .kv_bak/version"};
  // The new files are synced while the marker still stands. Were its removal to reach the disk
  // first, a crash could leave incomplete new files and no sign that the backup is needed.
  const std::vector<std::string> all_on_disk = {"M file system .", "- folder .kv_bak"};
  struct Case {
    bool across;
    std::vector<std::string> placing;
  };
  const Case cases[] = {
      {false, {"M place Game.exe", "M place data/new.pak"}},
      // A copy is on disk before it takes its real name.
      {true,
       {"M data Game.exe.kv_partial", "M rename Game.exe.kv_partial > Game.exe",
        "M data data/new.pak.kv_partial", "M rename data/new.pak.kv_partial > data/new.pak"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.across ? "copied" : "moved");
    Game g(before, update);
    DiskTrace trace{g.install, {}};
    auto r = gu::install_update_files(g.install, g.unpacked, paths({"Game.exe", "data/new.pak"}),
                                      trace.ops(c.across));
    ASSERT_TRUE(r.has_value()) << r.error();
    std::vector<std::string> expected = marker_on_disk;
    expected.insert(expected.end(), c.placing.begin(), c.placing.end());
    expected.insert(expected.end(), all_on_disk.begin(), all_on_disk.end());
    EXPECT_EQ(trace.steps, expected);
    EXPECT_EQ(without_backup(snapshot(g.install)),
              (Tree{{"Game.exe", "new exe"}, {"data/new.pak", "new"}, {"keep.txt", "kept"}}));
  }
}

TEST(DurableInstall, ACopyThatCannotReachTheDiskNeverTakesItsRealName) {
  const Tree before = {{"Game.exe", "old exe"}, {"version", "1.0"}};
  Game g(before, {{"Game.exe", "new exe"}, {"added.pak", "added"}});
  gu::InstallOps ops;
  ops.place = [](const fs::path& from, const fs::path& to) {
    auto failing = [](const fs::path& p, gu::SyncKind kind) -> gu::IoResult {
      // The name is that of the unfinished copy, so the sync fails before the rename to added.pak.
      // Game.exe is placed normally before that and must be rolled back.
      if (p.filename() == "added.pak.kv_partial")
        return std::unexpected(std::string("Input/output error (os error 5)"));
      return gu::sync_path(p, kind);
    };
    return gu::copy_into_place(from, to, failing);
  };
  auto r = gu::install_update_files(g.install, g.unpacked, paths({"Game.exe", "added.pak"}), ops);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "update apply failed: Input/output error (os error 5); rollback completed");
  // Neither added.pak nor its .kv_partial is in the expected tree, so the failed copy must be
  // cleaned up as well.
  EXPECT_EQ(without_backup(snapshot(g.install)), before);
}

TEST(RestoreRecord, ReadsBackWholeAndRefusesWhatCouldLeaveTheGameFolder) {
  const gu::RestoreRecord record{{"data/new/a.pak", "b.pak"}, {"Game.exe"}, {"data/new"}};
  const std::string bytes = gu::encode_restore_record(record);
  EXPECT_EQ(gu::decode_restore_record(bytes), record);
  EXPECT_EQ(record.partial_names(),
            paths({"data/new/a.pak.kv_partial", "b.pak.kv_partial", "Game.exe.kv_partial"}));

  auto with_added = [](const std::string& path) {
    // The zero bytes are added as single characters because a zero inside the literal would end
    // the string. Each entry is a letter, its path and a zero byte; an E with its own zero byte
    // closes the record.
    return std::string("kv-launcher restore record 1\nAok.pak") + '\0' + 'A' + path + '\0' + "E" +
           '\0';
  };
  ASSERT_TRUE(gu::decode_restore_record(with_added("data/a.pak")));
  const std::string refused[] = {
      "",                                 // the empty marker of an earlier version
      bytes.substr(0, bytes.size() - 3),  // cut short
      bytes + "Ax",                       // past its end
      with_added("/etc/passwd"),
      with_added("../outside.txt"),
      with_added("data/../../outside.txt"),
      with_added("./a.pak"),
      with_added("data//a.pak"),
      with_added(".kv_bak/Game.exe"),
      with_added(""),
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r);
    // One bad path refuses the record as a whole, even though ok.pak before it is fine; no partly
    // read record is returned.
    EXPECT_EQ(gu::decode_restore_record(r), std::nullopt);
  }
}

TEST(RestorePendingBackup, WithoutARecordOnlyTheSavedFilesAndTheirCopiesAreTouched) {
  // An earlier version's empty marker, or a record that names a path outside.
  const std::string markers[] = {"", gu::encode_restore_record({{"../outside.txt"}, {}, {}})};
  for (const auto& marker : markers) {
    // Game.exe.kv_partial goes because Game.exe is in the backup; my.kv_partial has no saved file
    // to match and stays. added.pak also stays, since without a record nothing tells that the
    // update brought it.
    Game g({{"Game.exe", "new exe"},
            {"Game.exe.kv_partial", "cut off"},
            {"added.pak", "added by that update"},
            {"my.kv_partial", "mine"},
            {".kv_bak/Game.exe", "old exe"}},
           {});
    write_file(g.tmp / "outside.txt", "outside");
    write_file(g.install / ".kv_bak/.kv_restore_pending", marker);
    EXPECT_EQ(gu::restore_pending_backup(g.install).value(), 1u);
    EXPECT_EQ(snapshot(g.install), (Tree{{"Game.exe", "old exe"},
                                         {"added.pak", "added by that update"},
                                         {"my.kv_partial", "mine"}}));
    EXPECT_EQ(read_file(g.tmp / "outside.txt"), "outside");
  }
}
