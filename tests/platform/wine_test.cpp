// What the Linux side reads about Wine (its loader, executables' machine types,
// a prefix's running server) and the bounded run of a helper program.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "platform/linux/wine.hpp"
#include "platform/process.hpp"
#include "support/fake_wine.hpp"
#include "support/game_fixtures.hpp"
#include "support/scoped_env.hpp"

using namespace kv_launcher_lib;
using kv_test::game_library::write_file;
namespace fs = std::filesystem;

// Separates two kinds of negative answer: Other for a well-formed image of a different machine,
// Unknown where the header cannot be followed.
TEST(Wine, PeMachineFromTheHeader) {
  kv_test::TempDir dir;
  std::string arm64 = kv_test::pe_image(0xAA64);
  std::string far_header = kv_test::pe_image(0x14C);
  // The header's offset is a little-endian number at 0x3C. The signature sits at 0x40, so 0x10 in
  // the second byte turns 0x40 into 0x1040, or 4160.
  far_header[0x3D] = 0x10;  // the PE header would lie past the end of the file
  std::string no_signature = kv_test::pe_image(0x14C);
  // This is the second byte of the "PE" signature; the offset leading to it stays right, so only
  // the signature check can fail.
  no_signature[0x41] = 'X';
  struct Case {
    const char* name;
    std::string bytes;
    platform::PeMachine machine;
  };
  // Each damaged image differs from a good one in one place, so its row tests a single check. "no
  // MZ" keeps all bytes after the first two.
  const Case cases[] = {
      {"i386", kv_test::pe_image(0x14C), platform::PeMachine::I386},
      {"amd64", kv_test::pe_image(0x8664), platform::PeMachine::Amd64},
      {"arm64", arm64, platform::PeMachine::Other},
      {"no MZ", "ZM" + arm64.substr(2), platform::PeMachine::Unknown},
      {"short", "MZ", platform::PeMachine::Unknown},
      {"far header", far_header, platform::PeMachine::Unknown},
      {"no PE signature", no_signature, platform::PeMachine::Unknown},
  };
  for (const auto& c : cases) {
    write_file(dir / c.name, c.bytes);
    EXPECT_EQ(platform::pe_machine(dir / c.name), c.machine) << c.name;
  }
  // A file that cannot be opened is Unknown as well, not an error of its own.
  EXPECT_EQ(platform::pe_machine(dir / "missing"), platform::PeMachine::Unknown);
}

// The answer is false only where the layout speaks against 32-bit programs: a wine64 loader
// without its 32-bit partner, or a 64-bit loader beside x86_64 modules without i386 ones. Where
// nothing is known, as with a bare wrapper script, the answer is true.
TEST(Wine, ThirtyTwoBitSupportByLayout) {
  const std::string script = "#!/bin/sh\n";
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // path below the root, content
    bool runs_32bit;
  };
  const Case cases[] = {
      {"wrapper, nothing known", {{"bin/wine", script}}, true},
      {"Debian, wine64 only",
       {{"bin/wine", script}, {"lib/wine/wine64", kv_test::elf_header(64)}},
       false},
      {"Debian, both",
       {{"bin/wine", script},
        {"lib/wine/wine", kv_test::elf_header(32)},
        {"lib/wine/wine64", kv_test::elf_header(64)}},
       true},
      {"32-bit loader", {{"bin/wine", kv_test::elf_header(32)}}, true},
      {"64-bit loader, 64-bit modules only",
       {{"bin/wine", kv_test::elf_header(64)}, {"lib/wine/x86_64-windows/ntdll.dll", ""}},
       false},
      {"64-bit loader, lib64",
       {{"bin/wine", kv_test::elf_header(64)}, {"lib64/wine/x86_64-windows/ntdll.dll", ""}},
       false},
      {"WoW64 build",
       {{"bin/wine", kv_test::elf_header(64)},
        {"lib/wine/x86_64-windows/ntdll.dll", ""},
        {"lib/wine/i386-windows/ntdll.dll", ""}},
       true},
      {"64-bit loader, modules unknown", {{"bin/wine", kv_test::elf_header(64)}}, true},
  };
  for (const auto& c : cases) {
    // A fresh root for each layout, since a module folder left from an earlier row would change
    // the answer.
    kv_test::TempDir root;
    for (const auto& [path, content] : c.files) write_file(root / path, content);
    EXPECT_EQ(platform::wine_runs_32bit(root / "bin/wine"), c.runs_32bit) << c.name;
  }

  // A link named wine is followed to the loader it names.
  kv_test::TempDir root;
  write_file(root / "bin/wine64", kv_test::elf_header(64));
  write_file(root / "lib/wine/x86_64-windows/ntdll.dll");
  // The relative link target is resolved from bin, giving the 64-bit loader. With only x86_64
  // modules beside it, the answer is false.
  fs::create_symlink("wine64", root / "bin/wine");
  EXPECT_FALSE(platform::wine_runs_32bit(root / "bin/wine"));
}

// The wrong candidates come first on the path: in c a folder named wine, which has the execute bit
// too, in a a file without that bit, then an empty entry. The search has to pass over all of them
// to reach b.
TEST(Wine, FindsWineOnPathAsTheSpawnWould) {
  kv_test::TempDir dir;
  write_file(dir / "a/wine", "not executable");
  write_file(dir / "b/wine", "#!/bin/sh\n");
  fs::permissions(dir / "b/wine", fs::perms::owner_all);
  fs::create_directories(dir / "c/wine");
  fs::permissions(dir / "c/wine", fs::perms::owner_all);
  kv_test::ScopedEnv path(
      "PATH", (dir / "c").string() + ":" + (dir / "a").string() + "::" + (dir / "b").string());
  EXPECT_EQ(platform::find_on_path("wine"), dir / "b/wine");
  // With only the file that cannot be executed left, the result is empty rather than a path whose
  // start would fail.
  kv_test::ScopedEnv none("PATH", (dir / "a").string());
  EXPECT_EQ(platform::find_on_path("wine"), std::nullopt);
}

TEST(Wine, ServerRunsWhileItHoldsItsLock) {
  // Debian's Wine keeps the server below $TMPDIR in a folder that the prefix
  // names; upstream's in /tmp/.wine-<uid>.
  kv_test::TempDir tmp;
  // Set before any server is faked, so the Debian layout is looked for below this test's own
  // folder.
  kv_test::ScopedEnv tmpdir("TMPDIR", tmp.path().string());
  for (auto layout : {kv_test::ServerLayout::Upstream, kv_test::ServerLayout::DebianTemp}) {
    SCOPED_TRACE(static_cast<int>(layout));
    kv_test::TempDir prefix;
    EXPECT_FALSE(platform::wineserver_running(prefix.path()));
    EXPECT_FALSE(platform::wineserver_running(prefix / "missing"));
    {
      // Here the server's folder exists but its lock is not held, so leftover files alone do not
      // count as a running server. The block ends this fake before the next one uses the same
      // prefix.
      kv_test::FakeWineserver crashed(prefix.path(), false, layout);
      EXPECT_FALSE(platform::wineserver_running(prefix.path()));
    }
    kv_test::FakeWineserver running(prefix.path(), true, layout);
    EXPECT_EQ(platform::running_wineserver_dir(prefix.path()), running.dir());
    kv_test::TempDir other;  // another prefix has no server
    EXPECT_FALSE(platform::wineserver_running(other.path()));
  }

  // The prefix's record names a folder only in the form Wine makes it.
  kv_test::TempDir prefix;
  kv_test::FakeWineserver running(prefix.path(), true, kv_test::ServerLayout::DebianTemp);
  // The server keeps running while only the record changes. The three names step out of the
  // folder, have five characters instead of six after the dash, and have six with a slash among
  // them.
  for (const char* record : {"../wine-Kv7tQz", "wine-Kv7tQ", "wine-Kv7t/z"}) {
    fs::remove(prefix / "wineserver");
    write_file(prefix / "wineserver", record);
    EXPECT_FALSE(platform::wineserver_running(prefix.path())) << record;
  }
}

TEST(RunForOutput, CollectsOutputAndEndsWithTheProgram) {
  using std::chrono::steady_clock;
  // A helper left running in the background keeps the pipe open; the result
  // comes when the program itself has ended.
  auto begin = steady_clock::now();
  // The background sleep inherits standard output. Waiting for the pipe to close would take 5
  // seconds and run into the 4-second limit, so a result in under 3 shows that the program's own
  // exit ends the wait.
  auto r = platform::run_for_output(
      "/bin/sh", {"sh", "-c", "echo out; echo err >&2; sleep 5 & exit 3"}, std::chrono::seconds(4));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->exit_status, 3);
  // Only standard output is collected; "err" went to standard error.
  EXPECT_EQ(r->output, "out\n");
  EXPECT_LT(steady_clock::now() - begin, std::chrono::seconds(3));

  // The last argument caps the output: of the ten bytes echoed, newline included, four are kept,
  // and the cut is not an error.
  auto capped = platform::run_for_output("/bin/sh", {"sh", "-c", "echo 123456789"},
                                         std::chrono::seconds(4), 4);
  ASSERT_TRUE(capped);
  EXPECT_EQ(capped->output, "1234");

  // A program that does not end in time is killed.
  begin = steady_clock::now();
  auto slow =
      platform::run_for_output("/bin/sleep", {"sleep", "10"}, std::chrono::milliseconds(200));
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error(), std::errc::timed_out);
  // Well below the sleep's 10 seconds, so the call did not wait for the program to finish by
  // itself.
  EXPECT_LT(steady_clock::now() - begin, std::chrono::seconds(3));

  // A program that cannot be started is reported as the system's error, not as an exit status.
  EXPECT_EQ(
      platform::run_for_output("/nonexistent", {"x"}, std::chrono::seconds(1)).error().value(),
      ENOENT);
}
