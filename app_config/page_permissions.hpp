#pragma once
// The page's permission table, resolved at build time: the shell commands the
// page of the application origin may call in the window "main".
#include <string_view>

#include "shell/core/permission_check.hpp"

namespace kv_launcher_lib::app_config {

inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";

shell::core::PermissionTable page_permissions();

}  // namespace kv_launcher_lib::app_config
