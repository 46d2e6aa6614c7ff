#pragma once
// Semantic versions (semver.org 2.0.0) and their precedence. A leading "v" is
// taken, since release feeds often write one.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv_launcher_lib::base::semver {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // pre-release identifiers; build metadata is dropped
};

[[nodiscard]] std::optional<Version> parse(std::string_view text);

// Precedence: negative, zero or positive like strcmp.
int compare(const Version& a, const Version& b);

// None when either text is not a version.
std::optional<int> compare(std::string_view a, std::string_view b);

}  // namespace kv_launcher_lib::base::semver
