#pragma once
#include <string>

#include "build_config.hpp"

namespace kv_launcher_lib::game_updater {

// The verification keys as hexadecimal texts; the build's settings unless a
// caller (tests, the headless runner) brings its own.
struct UpdateKeys {
  std::string primary_hex = build_config::GAME_UPDATE_VERIFY_KEY_HEX;
  std::string legacy_hex = build_config::GAME_UPDATE_LEGACY_KEY_HEX;
};

}  // namespace kv_launcher_lib::game_updater
