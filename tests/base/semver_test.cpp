// Semantic-version parsing and precedence.
#include <gtest/gtest.h>

#include "base/semver.hpp"

namespace semver = kv_launcher_lib::base::semver;

TEST(Semver, Precedence) {
  struct Case {
    const char* a;
    const char* b;
    // 1, 0 or -1 as a ranks above, level with or below b; nullopt when a is no full version.
    std::optional<int> sign;
  };
  for (auto c :
       {Case{"1.0.10", "1.0.4", 1}, Case{"1.0.4-rc.1", "1.0.4", -1}, Case{"1.0.5-beta", "1.0.4", 1},
        Case{"1.0.4-alpha.2", "1.0.4-alpha.10", -1}, Case{"1.0.4-alpha", "1.0.4-alpha.1", -1},
        Case{"1.0.4-1", "1.0.4-alpha", -1}, Case{"1.0.4+build.7", "1.0.4", 0},
        Case{"v2.0.0", "1.99.99", 1}, Case{"1.0", "1.0.4", std::nullopt},
        Case{"1.0.4.1", "1.0.4", std::nullopt}, Case{"01.0.4", "1.0.4", std::nullopt},
        Case{"1.0.4-", "1.0.4", std::nullopt}, Case{"1.0.4-a..b", "1.0.4", std::nullopt}}) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    auto got = semver::compare(c.a, c.b);
    // Stops the test on a mismatch, so the sign below is dereferenced only when present.
    ASSERT_EQ(got.has_value(), c.sign.has_value());
    if (got) {
      // Reduces any result to its sign: 6 gives 1 - 0 = 1.
      EXPECT_EQ((*got > 0) - (*got < 0), *c.sign);
    }
  }
}
