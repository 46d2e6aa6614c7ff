#pragma once
// The application context the shell is built from: the configuration (names,
// version, the one window, the self-update settings), the window icon, the
// page's permission table and the embedded page files. The shell names what it
// needs here; the application's own values are app_config's, which fills these
// types, so nothing of the shell depends on the configuration that uses it.
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "self_update/updater.hpp"
#include "shell/core/asset_server.hpp"
#include "shell/core/permission_check.hpp"

namespace kv_launcher_lib::shell::core {

struct Version {
  unsigned major = 0;
  unsigned minor = 0;
  unsigned patch = 0;
  std::string text() const;
};

// "MAJOR.MINOR.PATCH", decimal, nothing else.
std::expected<Version, std::string> parse_version(std::string_view text);

struct WindowConfig {
  std::string label;
  std::string page;  // a path of the application's own files
  std::string title;
  int width = 0;
  int height = 0;
  bool resizable = true;
};

struct AppContext {
  std::string product_name;
  Version version;
  std::string identifier;
  std::string package_name;
  std::vector<WindowConfig> windows;
  kv_launcher_lib::self_update::Settings updater;  // the self-update facility reads these
  std::span<const unsigned char> window_icon_png;  // 32 x 32
  PermissionTable permissions;
  AssetStore assets;
};

// How the program builds its context; the window calls it once, before it opens.
using ContextBuilder = std::expected<AppContext, std::string> (*)();

}  // namespace kv_launcher_lib::shell::core
