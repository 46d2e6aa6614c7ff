#pragma once
// What the page may ask of the shell: the application origin, the check of a
// call of one of the shell's own commands against the page's permission table,
// and the opener's schemes. The table itself is configuration (app_config).
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kv_launcher_lib::shell::core {

inline constexpr std::string_view APP_SCHEME = "kv";
inline constexpr std::string_view APP_HOST = "app";
inline constexpr std::string_view APP_ORIGIN = "kv://app";

// The shell command that opens an address; its "url" argument is limited further.
inline constexpr std::string_view OPEN_URL_COMMAND = "opener:open_url";

// The shell commands granted to the page of the application origin in one window.
struct PermissionTable {
  std::string_view window_label;
  std::span<const std::string_view> commands;
};

// True for an address of the application origin ("kv://app/..."), nothing else:
// no other host, no port, no user information.
bool is_app_origin(std::string_view uri);

// The scheme of an absolute address, lower-cased; none when it has no valid one.
std::optional<std::string> url_scheme(std::string_view url);

// The opener hands only http, https, mailto and tel addresses to the system.
bool opener_allows(std::string_view url);

// Shell commands are named "area:command"; the application's own are not.
bool is_shell_command(std::string_view name);

// Checks one call of a shell command from the page in window `window_label`
// whose document is at `page_uri`. The error names the command.
std::expected<void, std::string> check(const PermissionTable& table, std::string_view command,
                                       std::string_view window_label, std::string_view page_uri,
                                       const nlohmann::json& args);

}  // namespace kv_launcher_lib::shell::core
