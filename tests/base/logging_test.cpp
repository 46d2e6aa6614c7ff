/*
 * Tests the logger's text rules directly, calling the formatter, the filter and the escaper with
 * fixed input, and its file handling through a running logger. The file tests prepare a temporary
 * folder, call start with that folder and the opener, write records, call stop, and read files
 * back only after that. The logging calls take no logger object, so what start sets up is shared
 * by the whole process and must be stopped before a test ends.
 */
#include "base/logging.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>
#include <sstream>

#include "platform/log_file.hpp"
#include "support/temp_dir.hpp"

using namespace kv_launcher_lib;

namespace {

// Reads in binary so that sizes and bytes compare exactly. A file that can't be opened yields an
// empty string, so a check that something is absent needs another beside it that something is
// present.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

TEST(LogOutput, LineFormatIsUtcBracketedFields) {
  auto when = std::chrono::system_clock::from_time_t(1700000000);  // 2023-11-14 22:13:20 UTC
  EXPECT_EQ(base::format_line(when, "kv_launcher_lib::db", base::Level::Warn, "hello"),
            "[2023-11-14][22:13:20][kv_launcher_lib::db][WARN] hello");
}

// The quiet target is matched by whole :: segments: core and core::bridge need Error, while
// core_extra, which merely begins with the same letters, passes at Debug.
TEST(LogOutput, ShellCoreRecordsPassOnlyAtErrorLevel) {
  EXPECT_FALSE(base::passes("kv_launcher_lib::shell::core::bridge", base::Level::Warn));
  EXPECT_FALSE(base::passes("kv_launcher_lib::shell::core", base::Level::Info));
  EXPECT_TRUE(base::passes("kv_launcher_lib::shell::core::bridge", base::Level::Error));
  EXPECT_TRUE(base::passes("kv_launcher_lib::shell::core_extra", base::Level::Debug));
  EXPECT_TRUE(base::passes("kv_launcher_lib::shell::gtk", base::Level::Debug));
  EXPECT_TRUE(base::passes("kv_launcher_lib::launcher::bootstrap", base::Level::Trace));
}

TEST(LogOutput, FilesOverTheLimitStartAfreshOthersAreAppended) {
  kv_test::TempDir dir;
  auto folder = dir / "logs";
  std::filesystem::create_directories(folder);
  // The temporary stream closes at the end of the statement, so all 40001 bytes are on disk before
  // start looks at the file. One byte fewer, as in the next file, is still within the limit.
  std::ofstream(folder / "logs.log") << std::string(40001, 'x');
  std::ofstream(folder / "kv-launcher.log") << std::string(40000, 'y');
  base::start({folder, "kv-launcher", false, platform::open_log_file});
  base::debug("kv_launcher_lib::db", "record {}", 1);
  base::warn("kv_launcher_lib::shell::core::bridge", "dropped");
  base::error("kv_launcher_lib::shell::core::bridge", "kept");
  base::stop();
  std::string fresh = read_file(folder / "logs.log");
  std::string appended = read_file(folder / "kv-launcher.log");
  // Works only while no record written here contains the letter x.
  EXPECT_EQ(fresh.find('x'), std::string::npos);
  EXPECT_NE(fresh.find("[kv_launcher_lib::db][DEBUG] record 1\n"), std::string::npos);
  EXPECT_EQ(fresh.find("dropped"), std::string::npos);
  EXPECT_NE(fresh.find("[kv_launcher_lib::shell::core::bridge][ERROR] kept"), std::string::npos);
  EXPECT_EQ(appended.substr(0, 40000), std::string(40000, 'y'));
  EXPECT_NE(appended.find("record 1"), std::string::npos);
}

TEST(LogOutput, ControlCharactersInValuesCannotForgeRecords) {
  EXPECT_EQ(base::escape_controls("key\n[2023-11-14][22:13:20][x][ERROR] forged"),
            "key\\n[2023-11-14][22:13:20][x][ERROR] forged");
  EXPECT_EQ(base::escape_controls("a\rb\tc\x1b[31md\x7f"), "a\\rb\\tc\\x1b[31md\\x7f");
  EXPECT_EQ(base::escape_controls("C:\\Games \xc3\xa9"),
            "C:\\Games \xc3\xa9");  // backslashes, UTF-8 kept
  // Invisible characters that reorder or break a line: a right-to-left override
  // makes "gpj.exe" read "exe.jpg"; isolates, marks, separators and C1 controls.
  EXPECT_EQ(base::escape_controls("file\xE2\x80\xAEgpj.exe"), "file\\u{202e}gpj.exe");
  EXPECT_EQ(base::escape_controls("\xE2\x81\xA6x\xE2\x81\xA9\xE2\x80\x8F\xD8\x9C"),
            "\\u{2066}x\\u{2069}\\u{200f}\\u{61c}");
  // The literal is split because a hex escape takes every hex digit after it: \xA8 followed by b
  // would be read as \xA8b.
  EXPECT_EQ(base::escape_controls("a\xE2\x80\xA8"
                                  "b\xE2\x80\xA9"
                                  "c\xC2\x85"
                                  "d\xC2\x9B"
                                  "e"),
            "a\\u{2028}b\\u{2029}c\\u{85}d\\u{9b}e");
  // Neighbours of those characters, and a sequence cut off at the end, stay as they are.
  EXPECT_EQ(base::escape_controls("\xE2\x80\x94\xC2\xA0\xE2\x80"), "\xE2\x80\x94\xC2\xA0\xE2\x80");
}

TEST(LogOutput, LinksAndFifosInPlaceOfLogFilesAreNotFollowed) {
  kv_test::TempDir dir;
  auto folder = dir / "logs";
  std::filesystem::create_directories(folder);
  auto victim = dir / "victim.txt";
  // At 50000 bytes the target is over the 40000 limit, so following the link would truncate it and
  // show up below.
  std::ofstream(victim) << std::string(50000, 'v');
  std::filesystem::create_symlink(victim, folder / "logs.log");
  ASSERT_EQ(::mkfifo((folder / "kv-launcher.log").c_str(), 0600), 0);
  base::start({folder, "kv-launcher", false,
               platform::open_log_file});  // returns: the FIFO is not waited on
  base::info("kv_launcher_lib::db", "still logging");
  base::stop();
  EXPECT_EQ(read_file(victim), std::string(50000, 'v'))
      << "the link's target is neither truncated nor written";
}
