#include "app_config/page_permissions.hpp"

#include <array>

namespace kv_launcher_lib::app_config {
namespace {

// The core's default set (application information, events, images, menus,
// paths, resources, tray, web views, windows) and the default sets of the
// translation, logging, opener and self-update facilities. Window commands are
// queries plus the maximise toggle; nothing of the file-system or dialog
// facilities, nothing that creates, closes, moves, resizes or restyles.
constexpr std::array<std::string_view, 100> ALLOWED = {
    // application information (7)
    "app:name",
    "app:version",
    "app:identifier",
    "app:bundle_type",
    "app:shell_version",
    "app:register_listener",
    "app:remove_listener",
    // events (4)
    "event:emit",
    "event:emit_to",
    "event:listen",
    "event:unlisten",
    // translation (5)
    "i18n:available_locales",
    "i18n:current_locale",
    "i18n:set_locale",
    "i18n:translate",
    "i18n:load_translations",
    // images (5)
    "image:new",
    "image:from_bytes",
    "image:from_path",
    "image:rgba",
    "image:size",
    // logging (1)
    "log:log",
    // menus (22)
    "menu:new",
    "menu:append",
    "menu:prepend",
    "menu:insert",
    "menu:remove",
    "menu:remove_at",
    "menu:items",
    "menu:get",
    "menu:popup",
    "menu:create_default",
    "menu:set_as_app_menu",
    "menu:set_as_window_menu",
    "menu:text",
    "menu:set_text",
    "menu:is_enabled",
    "menu:set_enabled",
    "menu:set_accelerator",
    "menu:set_as_windows_menu",
    "menu:set_as_help_menu",
    "menu:is_checked",
    "menu:set_checked",
    "menu:set_icon",
    // URL opener (2)
    "opener:open_url",
    "opener:reveal_item_in_dir",
    // paths (8)
    "path:resolve_directory",
    "path:resolve",
    "path:normalize",
    "path:join",
    "path:dirname",
    "path:extname",
    "path:basename",
    "path:is_absolute",
    // resources (1)
    "resources:close",
    // tray (11)
    "tray:new",
    "tray:get_by_id",
    "tray:remove_by_id",
    "tray:set_icon",
    "tray:set_menu",
    "tray:set_tooltip",
    "tray:set_title",
    "tray:set_visible",
    "tray:set_temp_dir_path",
    "tray:set_icon_as_template",
    "tray:set_show_menu_on_left_click",
    // self-update (4)
    "updater:check",
    "updater:download",
    "updater:install",
    "updater:download_and_install",
    // web views (4)
    "webview:get_all_webviews",
    "webview:webview_position",
    "webview:webview_size",
    "webview:toggle_devtools",
    // windows (26)
    "window:get_all_windows",
    "window:scale_factor",
    "window:inner_position",
    "window:outer_position",
    "window:inner_size",
    "window:outer_size",
    "window:is_fullscreen",
    "window:is_minimized",
    "window:is_maximized",
    "window:is_focused",
    "window:is_decorated",
    "window:is_resizable",
    "window:is_maximizable",
    "window:is_minimizable",
    "window:is_closable",
    "window:is_visible",
    "window:is_enabled",
    "window:title",
    "window:current_monitor",
    "window:primary_monitor",
    "window:monitor_from_point",
    "window:available_monitors",
    "window:cursor_position",
    "window:theme",
    "window:is_always_on_top",
    "window:toggle_maximize",
};

}  // namespace

shell::core::PermissionTable page_permissions() {
  return {MAIN_WINDOW_LABEL, ALLOWED};
}

}  // namespace kv_launcher_lib::app_config
