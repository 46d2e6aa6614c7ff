/*
 * Holds the rules for what the page may ask of the shell and which addresses may leave the
 * application. A command name with a colon belongs to the shell and must pass the checks for
 * window, page origin, command list and, for opening a URL, the address itself. The origin test
 * and the scheme test also stand alone, for navigation, asset requests and the opener. The
 * functions keep no state and work only on their arguments and constants.
 */
#include "shell_permissions.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include <fmt/format.h>

#include "base/text/ascii.hpp"

namespace kv_shell::permissions {
namespace {

namespace text = kv_launcher_lib::base::text;

// The core's default set (application information, events, images, menus,
// paths, resources, tray, web views, windows) and the default sets of the
// translation, logging, opener and self-update facilities. Window commands are
// queries plus the maximise toggle; nothing of the file-system or dialog
// facilities, nothing that creates, closes, moves, resizes or restyles.
constexpr std::array<std::string_view, 100> ALLOWED = {
    // application information (7)
    "app:name", "app:version", "app:identifier", "app:bundle_type", "app:shell_version",
    "app:register_listener", "app:remove_listener",
    // events (4)
    "event:emit", "event:emit_to", "event:listen", "event:unlisten",
    // translation (5)
    "i18n:available_locales", "i18n:current_locale", "i18n:set_locale", "i18n:translate",
    "i18n:load_translations",
    // images (5)
    "image:new", "image:from_bytes", "image:from_path", "image:rgba", "image:size",
    // logging (1)
    "log:log",
    // menus (22)
    "menu:new", "menu:append", "menu:prepend", "menu:insert", "menu:remove", "menu:remove_at",
    "menu:items", "menu:get", "menu:popup", "menu:create_default", "menu:set_as_app_menu",
    "menu:set_as_window_menu", "menu:text", "menu:set_text", "menu:is_enabled", "menu:set_enabled",
    "menu:set_accelerator", "menu:set_as_windows_menu", "menu:set_as_help_menu", "menu:is_checked",
    "menu:set_checked", "menu:set_icon",
    // URL opener (2)
    "opener:open_url", "opener:reveal_item_in_dir",
    // paths (8)
    "path:resolve_directory", "path:resolve", "path:normalize", "path:join", "path:dirname",
    "path:extname", "path:basename", "path:is_absolute",
    // resources (1)
    "resources:close",
    // tray (11)
    "tray:new", "tray:get_by_id", "tray:remove_by_id", "tray:set_icon", "tray:set_menu",
    "tray:set_tooltip", "tray:set_title", "tray:set_visible", "tray:set_temp_dir_path",
    "tray:set_icon_as_template", "tray:set_show_menu_on_left_click",
    // self-update (4)
    "updater:check", "updater:download", "updater:install", "updater:download_and_install",
    // web views (4)
    "webview:get_all_webviews", "webview:webview_position", "webview:webview_size",
    "webview:toggle_devtools",
    // windows (26)
    "window:get_all_windows", "window:scale_factor", "window:inner_position",
    "window:outer_position", "window:inner_size", "window:outer_size", "window:is_fullscreen",
    "window:is_minimized", "window:is_maximized", "window:is_focused", "window:is_decorated",
    "window:is_resizable", "window:is_maximizable", "window:is_minimizable", "window:is_closable",
    "window:is_visible", "window:is_enabled", "window:title", "window:current_monitor",
    "window:primary_monitor", "window:monitor_from_point", "window:available_monitors",
    "window:cursor_position", "window:theme", "window:is_always_on_top", "window:toggle_maximize",
};

// Letters may stand anywhere in a scheme; digits, plus, minus and dot only after the first
// character. The cast matters because std::isalpha is undefined for negative char values.
bool is_scheme_char(char c, bool first) {
  auto u = static_cast<unsigned char>(c);
  if (std::isalpha(u)) return true;
  return !first && (std::isdigit(u) || c == '+' || c == '-' || c == '.');
}

}  // namespace

// Compares scheme and host without regard to ASCII case. The authority runs up to the first slash,
// question mark or hash, or to the end if there is none. It must equal the host as a whole, so a
// port, user information or a longer name that merely begins with the host does not match.
bool is_app_origin(std::string_view uri) {
  auto colon = uri.find("://");
  if (colon == std::string_view::npos || !text::equals_ignoring_ascii_case(uri.substr(0, colon), APP_SCHEME)) return false;
  auto rest = uri.substr(colon + 3);
  auto end = rest.find_first_of("/?#");
  auto authority = rest.substr(0, end);
  return text::equals_ignoring_ascii_case(authority, APP_HOST);
}

std::optional<std::string> url_scheme(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string scheme;
  for (std::size_t i = 0; i < colon; ++i) {
    if (!is_scheme_char(url[i], i == 0)) return std::nullopt;
    scheme.push_back(text::to_lower_ascii(url[i]));
  }
  return scheme;
}

bool opener_allows(std::string_view url) {
  auto scheme = url_scheme(url);
  if (!scheme) return false;
  return *scheme == "http" || *scheme == "https" || *scheme == "mailto" || *scheme == "tel";
}

bool is_shell_command(std::string_view name) { return name.find(':') != std::string_view::npos; }

std::span<const std::string_view> allowed_commands() { return ALLOWED; }

// Stops at the first rule that fails and returns its text, which the caller passes to the page as
// the rejection. The address is looked at last, once the command itself is known to be allowed.
std::expected<void, std::string> check(std::string_view command, std::string_view window_label,
                                       std::string_view page_uri, const nlohmann::json& args) {
  if (window_label != MAIN_WINDOW_LABEL) {
    return std::unexpected(fmt::format("{} not allowed on window \"{}\"", command, window_label));
  }
  if (!is_app_origin(page_uri)) {
    return std::unexpected(fmt::format("{} not allowed for a page outside the application", command));
  }
  // Names must match an entry exactly, including case; there are no wildcards. "app:name" passes
  // and "app:Name" does not.
  if (std::find(ALLOWED.begin(), ALLOWED.end(), command) == ALLOWED.end()) {
    return std::unexpected(fmt::format("{} not allowed by the page's permissions", command));
  }
  if (command == OPEN_URL_COMMAND) {
    const auto* url = args.is_object() && args.contains("url") && args["url"].is_string()
                          ? args["url"].get_ptr<const std::string*>()
                          : nullptr;
    // A missing or non-string address counts as not allowed, so the command cannot get through
    // without one that was checked.
    if (!url || !opener_allows(*url)) {
      return std::unexpected(fmt::format("{} not allowed for this address", command));
    }
  }
  return {};
}

}  // namespace kv_shell::permissions
