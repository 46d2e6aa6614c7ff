/*
 * Builds the context the shell starts from, or returns an error text instead of an incomplete one.
 * A version that does not parse, a malformed permission entry, an empty window icon or a main page
 * that is not embedded ends the work early. The window is added before the assets because the last
 * check reads its page name.
 */
#include "app_config/app_context.hpp"

#include <fmt/format.h>

#include "app_config/page_permissions.hpp"
#include "base/try.hpp"
#include "build_config.hpp"

namespace kv_launcher_lib::app_config {
namespace bc = kv_launcher_lib::build_config;
using shell::core::AppContext;
using shell::core::WindowConfig;

std::expected<AppContext, std::string> generate_context() {
  const shell::core::Version version = TRY(shell::core::parse_version(bc::APP_VERSION));

  AppContext ctx;
  ctx.product_name = bc::PACKAGE_NAME;
  ctx.version = version;
  ctx.identifier = bc::APP_IDENTIFIER;
  ctx.package_name = bc::PACKAGE_NAME;
  ctx.windows.push_back(WindowConfig{
      .label = std::string(MAIN_WINDOW_LABEL),
      .page = "index.html",
      .title = "Kelvara Launcher",
      .width = 1280,
      .height = 720,
      .resizable = false,
  });
  ctx.updater = kv_launcher_lib::self_update::build_settings(bc::UPDATE_SERVICE_ORIGIN);
  ctx.updater.windows_install_mode = "passive";

  ctx.permissions = page_permissions();
  for (auto command : ctx.permissions.commands) {
    auto colon = command.find(':');
    // An entry needs text on both sides of its first colon: "app:name" passes, while "name",
    // ":name" and "app:" (colon at 3, size 4) are refused.
    if (colon == 0 || colon == std::string_view::npos || colon + 1 == command.size()) {
      return std::unexpected(fmt::format("invalid permission entry \"{}\"", command));
    }
  }

  ctx.window_icon_png = generated::window_icon_png();
  if (ctx.window_icon_png.empty())
    return std::unexpected(std::string("the window icon is missing"));
  ctx.assets = shell::core::AssetStore(generated::page_assets());
  if (!ctx.assets.contains("/" + ctx.windows.front().page)) {
    return std::unexpected(
        fmt::format("the page document /{} is not embedded", ctx.windows.front().page));
  }
  return ctx;
}

}  // namespace kv_launcher_lib::app_config
