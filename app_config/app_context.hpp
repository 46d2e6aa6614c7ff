#pragma once
// The application context the shell is built from: the configuration (names,
// version, the one window, the self-update settings), the window icon, the
// page's permission table and the embedded page files. Everything is fixed
// when the program is built; nothing here reads a file at run time.
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "self_update/updater.hpp"
#include "shell/core/asset_server.hpp"
#include "shell/core/permission_check.hpp"

namespace kv_launcher_lib::app_config {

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
  shell::core::PermissionTable permissions;
  shell::core::AssetStore assets;
};

std::expected<AppContext, std::string> generate_context();

// Produced at build time from the built page and the icon set.
namespace generated {
std::span<const shell::core::Asset> page_assets();
std::span<const unsigned char> window_icon_png();
}  // namespace generated

}  // namespace kv_launcher_lib::app_config
