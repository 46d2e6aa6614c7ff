#pragma once
// The application's own context: every value is fixed when the program is
// built; nothing here reads a file at run time. The types are the shell's.
#include <expected>
#include <span>
#include <string>

#include "shell/core/app_context.hpp"

namespace kv_launcher_lib::app_config {

std::expected<shell::core::AppContext, std::string> generate_context();

// Produced at build time from the built page and the icon set.
namespace generated {
std::span<const shell::core::Asset> page_assets();
std::span<const unsigned char> window_icon_png();
}  // namespace generated

}  // namespace kv_launcher_lib::app_config
