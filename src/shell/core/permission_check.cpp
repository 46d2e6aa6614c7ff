/*
 * Decides by text comparison whether a page may run a shell command. check tests the window label,
 * the page's origin, the granted commands and, for the opener, the address's scheme; the first
 * failure supplies the error.
 */
#include "shell/core/permission_check.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "base/text/ascii.hpp"

namespace kv_launcher_lib::shell::core {
namespace {

bool is_scheme_char(char c, bool first) {
  // A plain char may be negative, and isalpha and isdigit are undefined for such values apart from
  // EOF.
  auto u = static_cast<unsigned char>(c);
  if (std::isalpha(u)) return true;
  return !first && (std::isdigit(u) || c == '+' || c == '-' || c == '.');
}

}  // namespace

bool is_app_origin(std::string_view uri) {
  auto colon = uri.find("://");
  if (colon == std::string_view::npos ||
      !base::text::equals_ignoring_ascii_case(uri.substr(0, colon), APP_SCHEME))
    return false;
  auto rest = uri.substr(colon + 3);
  auto end = rest.find_first_of("/?#");
  auto authority = rest.substr(0, end);
  return base::text::equals_ignoring_ascii_case(authority, APP_HOST);
}

std::optional<std::string> url_scheme(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string scheme;
  for (std::size_t i = 0; i < colon; ++i) {
    // A character not allowed in a scheme before the first colon means there is none, as in
    // "/a:b".
    if (!is_scheme_char(url[i], i == 0)) return std::nullopt;
    scheme.push_back(base::text::to_lower_ascii(url[i]));
  }
  return scheme;
}

bool opener_allows(std::string_view url) {
  auto scheme = url_scheme(url);
  if (!scheme) return false;
  return *scheme == "http" || *scheme == "https" || *scheme == "mailto" || *scheme == "tel";
}

bool is_shell_command(std::string_view name) {
  // Bridge::handle routes by this test, so a launcher command with a colon in its name would not
  // reach the dispatcher.
  return name.find(':') != std::string_view::npos;
}

std::expected<void, std::string> check(const PermissionTable& table, std::string_view command,
                                       std::string_view window_label, std::string_view page_uri,
                                       const nlohmann::json& args) {
  if (window_label != table.window_label) {
    return std::unexpected(fmt::format("{} not allowed on window \"{}\"", command, window_label));
  }
  if (!is_app_origin(page_uri)) {
    return std::unexpected(
        fmt::format("{} not allowed for a page outside the application", command));
  }
  if (std::find(table.commands.begin(), table.commands.end(), command) == table.commands.end()) {
    return std::unexpected(fmt::format("{} not allowed by the page's permissions", command));
  }
  if (command == OPEN_URL_COMMAND) {
    // The tests run left to right because operator[] on const JSON must not be used with a missing
    // key.
    const auto* url = args.is_object() && args.contains("url") && args["url"].is_string()
                          ? args["url"].get_ptr<const std::string*>()
                          : nullptr;
    if (!url || !opener_allows(*url)) {
      return std::unexpected(fmt::format("{} not allowed for this address", command));
    }
  }
  return {};
}

}  // namespace kv_launcher_lib::shell::core
