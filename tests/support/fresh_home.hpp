#pragma once
// A new, empty home for a launcher started by a test: every folder the launcher finds
// through the environment lies in one temporary folder, removed afterwards.
#include <filesystem>
#include <optional>
#include <string>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace kv_test {

struct FreshHome {
  TempDir home;
  ScopedEnv env_home{"HOME", home.path().string()};
  ScopedEnv env_config{"XDG_CONFIG_HOME", (home / "config").string()};
  ScopedEnv env_data{"XDG_DATA_HOME", (home / "data").string()};
  ScopedEnv env_cache{"XDG_CACHE_HOME", (home / "cache").string()};
  ScopedEnv env_runtime{"XDG_RUNTIME_DIR", std::nullopt};

  std::filesystem::path operator/(const std::string& p) const { return home / p; }
};

}  // namespace kv_test
