#include "platform/data_protection.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/processes.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

using namespace kv_launcher_lib;

namespace {

std::vector<std::uint8_t> bytes(const std::string& s) {
  return {s.begin(), s.end()};
}

}  // namespace

// Launchers that protect their first secret at the same instant create the user's key
// together: each gets a whole key, and all of them the same one.
TEST(DataProtection, ProcessesCreatingTheKeyAtOnceShareOneKey) {
  constexpr int ROUNDS = 5;
  constexpr int PROCESSES = 3;
  for (int round = 0; round < ROUNDS; ++round) {
    SCOPED_TRACE(round);
    kv_test::TempDir dir;
    kv_test::ScopedEnv data_home("XDG_DATA_HOME", (dir / "data").string());
    const auto statuses = kv_test::run_processes_at_once(PROCESSES, [&](int i) {
      auto blob = platform::protect_for_user(bytes("secret " + std::to_string(i)));
      if (!blob) {
        std::fprintf(stderr, "protect: %s\n", blob.error().c_str());
        return 1;
      }
      std::ofstream(dir / ("blob" + std::to_string(i)), std::ios::binary)
          .write(reinterpret_cast<const char*>(blob->data()),
                 static_cast<std::streamsize>(blob->size()));
      return 0;
    });
    ASSERT_EQ(statuses, std::vector<int>(PROCESSES, 0));
    for (int i = 0; i < PROCESSES; ++i) {
      std::ifstream in(dir / ("blob" + std::to_string(i)), std::ios::binary);
      const std::vector<std::uint8_t> blob{std::istreambuf_iterator<char>(in), {}};
      auto plain = platform::unprotect_for_user(blob);
      ASSERT_TRUE(plain.has_value()) << i << ": " << plain.error();
      EXPECT_EQ(*plain, bytes("secret " + std::to_string(i)));
    }
  }
}

// Something other than a regular file in the key's place is refused at once,
// by protect and unprotect alike; nothing waits on it, so neither does a later call.
TEST(DataProtection, AKeyPathThatIsNoRegularFileIsRefusedAtOnce) {
  const std::string refusal = "key file is not an owner-only file of this user";
  for (const bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "a pipe" : "a folder");
    kv_test::TempDir dir;
    kv_test::ScopedEnv data_home("XDG_DATA_HOME", (dir / "data").string());
    const auto key_dir = dir / "data" / "com.kelvara.launcher";
    std::filesystem::create_directories(key_dir);
    const auto key = key_dir / "user-secret.key";
    if (fifo) {
      ASSERT_EQ(::mkfifo(key.c_str(), 0600), 0);
    } else {
      std::filesystem::create_directory(key);
    }
    // In a child, which a stuck open would leave for its alarm to end.
    const auto statuses = kv_test::run_processes_at_once(1, [&](int) {
      for (int round = 0; round < 2; ++round) {
        auto blob = platform::protect_for_user(bytes("secret"));
        if (blob || blob.error() != refusal) return 1;
        // A blob with the mark, so that the key is read.
        std::vector<std::uint8_t> marked = {'k', 'v', 'p', '1'};
        marked.resize(64);
        auto plain = platform::unprotect_for_user(marked);
        if (plain || plain.error() != refusal) return 2;
      }
      return 0;
    });
    EXPECT_EQ(statuses, std::vector<int>{0});
  }
}
