// File access through descriptors, on real files in a temporary folder.
#include "platform/file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/signed_archive_builder.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
namespace pf = kv_launcher_lib::platform;
using kv_test::read_file;
using kv_test::write_file;

// Source and target hold different bytes, so the reads afterwards show that the refused rename
// neither moved nor overwrote either one.
TEST(PlatformFile, RenameNoReplaceKeepsWhatIsThere) {
  kv_test::TempDir dir;
  write_file(dir / "a", "a");
  write_file(dir / "b", "b");
  auto r = pf::rename_no_replace(dir / "a", dir / "b");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), std::errc::file_exists);
  EXPECT_EQ(read_file(dir / "a"), "a");
  EXPECT_EQ(read_file(dir / "b"), "b");
  // The refusal leaves the source usable: with a free target name the same file moves, and its old
  // name is gone.
  ASSERT_TRUE(pf::rename_no_replace(dir / "a", dir / "c").has_value());
  EXPECT_EQ(read_file(dir / "c"), "a");
  EXPECT_FALSE(fs::exists(dir / "a"));
}

TEST(PlatformFile, AtomicReplaceLeavesOnlyTheNewBytes) {
  kv_test::TempDir dir;
  // Writing over the old content without cutting it off would leave "new bytes, longer than the
  // new".
  write_file(dir / "f", "old bytes, longer than the new");
  ASSERT_TRUE(pf::replace_file_atomic(dir / "f", "new", 0600).has_value());
  EXPECT_EQ(read_file(dir / "f"), "new");
  EXPECT_EQ(fs::status(dir / "f").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  // A temporary file left beside the target would make this count 2.
  int files = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 1);
}

TEST(PlatformFile, ReadsRefuseWhatIsNoRegularFileAndReportShortFiles) {
  kv_test::TempDir dir;
  // No writer ever opens this FIFO, so a plain blocking open for reading would hang the test.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  auto fifo = pf::open_read(dir / "fifo");  // must not wait for a writer
  ASSERT_FALSE(fifo.has_value());
  EXPECT_EQ(pf::open_read(dir.path()).error(), std::errc::is_a_directory);

  write_file(dir / "short", "12345");
  auto fd = pf::open_read(dir / "short");
  ASSERT_TRUE(fd.has_value());
  std::byte buf[8];
  // The file has 5 bytes and the buffer 8: a short read is an error here, not a smaller count.
  auto r = pf::read_exact_at(*fd, 0, buf);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "failed to fill whole buffer");
  // Offset 1 plus 4 bytes ends exactly at the file's end, so this read is complete. The failed
  // read before it has not spoiled the descriptor.
  ASSERT_TRUE(pf::read_exact_at(*fd, 1, std::span(buf, 4)).has_value());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buf), 4), "2345");
}

TEST(PlatformFile, CopyReplacesTheTargetWithoutFollowingALink) {
  kv_test::TempDir dir;
  const std::string big(3 << 20, 'x');
  write_file(dir / "src", big);
  // The source's mode, 0700, is expected on the target too: the copy carries permissions as well
  // as bytes.
  fs::permissions(dir / "src", fs::perms::owner_all);
  write_file(dir / "dst", "old");
  ASSERT_TRUE(pf::copy_file_replace(dir / "src", dir / "dst").has_value());
  EXPECT_EQ(read_file(dir / "dst"), big);
  EXPECT_EQ(fs::status(dir / "dst").permissions(), fs::perms::owner_all);

  write_file(dir / "victim", "keep");
  fs::create_symlink(dir / "victim", dir / "link");
  EXPECT_FALSE(pf::copy_file_replace(dir / "src", dir / "link").has_value());
  EXPECT_EQ(read_file(dir / "victim"), "keep");
}

TEST(PlatformFile, ALockIsHeldUntilItsOwnerEnds) {
  kv_test::TempDir dir;
  auto first = pf::FileLock::try_acquire(dir / "lock");
  ASSERT_TRUE(first.has_value() && first->has_value());
  // The outer value says whether the attempt worked, the inner one whether the lock was obtained.
  // A lock already held, even by this same process, is therefore a success without a lock, not an
  // error.
  auto second = pf::FileLock::try_acquire(dir / "lock");
  ASSERT_TRUE(second.has_value());
  EXPECT_FALSE(second->has_value());
  // A folder can be locked the same way.
  auto folder = pf::open_dir(dir.path());
  ASSERT_TRUE(folder.has_value());
  auto on_folder = pf::FileLock::try_acquire(std::move(*folder));
  ASSERT_TRUE(on_folder.has_value() && on_folder->has_value());
  EXPECT_FALSE(pf::FileLock::try_acquire(*pf::open_dir(dir.path()))->has_value());

  // Dropping the owner releases the lock, so the same path can be locked again.
  first->reset();
  auto third = pf::FileLock::try_acquire(dir / "lock");
  ASSERT_TRUE(third.has_value());
  EXPECT_TRUE(third->has_value());
}
