/*
 * Checks the layout of a log line, the level filter by target, and what becomes of log files left
 * by an earlier run. The last test runs the logger on real files in a temporary folder. It reads
 * them only after stop().
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "logging.hpp"
#include "support/temp_dir.hpp"

using namespace kv_launcher_lib;

namespace {

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

TEST(LogOutput, LineFormatIsUtcBracketedFields) {
  auto when = std::chrono::system_clock::from_time_t(1700000000);  // 2023-11-14 22:13:20 UTC
  EXPECT_EQ(logging::format_line(when, "kv_launcher_lib::db", logging::Level::Warn, "hello"),
            "[2023-11-14][22:13:20][kv_launcher_lib::db][WARN] hello");
}

TEST(LogOutput, ShellCoreRecordsPassOnlyAtErrorLevel) {
  EXPECT_FALSE(logging::passes("kv_shell::ipc", logging::Level::Warn));
  EXPECT_FALSE(logging::passes("kv_shell", logging::Level::Info));
  EXPECT_TRUE(logging::passes("kv_shell::ipc", logging::Level::Error));
  // This target shares the text "kv_shell" but is not below "kv_shell::", so a bare prefix match
  // would wrongly silence it.
  EXPECT_TRUE(logging::passes("kv_shell_webview", logging::Level::Debug));
  EXPECT_TRUE(logging::passes("kv_launcher_lib::launcher::bootstrap", logging::Level::Trace));
}

TEST(LogOutput, FilesOverTheLimitStartAfreshOthersAreAppended) {
  kv_test::TempDir dir;
  auto folder = dir / "logs";
  std::filesystem::create_directories(folder);
  // One byte over the limit here, exactly at it in the next file: 40001 bytes are dropped, 40000
  // are kept and appended to.
  std::ofstream(folder / "logs.log") << std::string(40001, 'x');
  std::ofstream(folder / "kv-launcher.log") << std::string(40000, 'y');
  logging::start({folder, "kv-launcher", false});
  logging::debug("kv_launcher_lib::db", "record {}", 1);
  logging::warn("kv_shell::ipc", "dropped");
  logging::error("kv_shell::ipc", "kept");
  logging::stop();
  std::string fresh = read_file(folder / "logs.log");
  std::string appended = read_file(folder / "kv-launcher.log");
  // No message logged below contains an x, so finding one would mean old content survived.
  EXPECT_EQ(fresh.find('x'), std::string::npos);
  EXPECT_NE(fresh.find("[kv_launcher_lib::db][DEBUG] record 1\n"), std::string::npos);
  EXPECT_EQ(fresh.find("dropped"), std::string::npos);
  EXPECT_NE(fresh.find("[kv_shell::ipc][ERROR] kept"), std::string::npos);
  EXPECT_EQ(appended.substr(0, 40000), std::string(40000, 'y'));
  EXPECT_NE(appended.find("record 1"), std::string::npos);
}
