/*
 * Formats a version as three dotted numbers and parses such text strictly, returning an error that
 * quotes the whole input.
 */
#include "shell/core/app_context.hpp"

#include <fmt/format.h>

#include <charconv>

namespace kv_launcher_lib::shell::core {

std::string Version::text() const {
  return fmt::format("{}.{}.{}", major, minor, patch);
}

std::expected<Version, std::string> parse_version(std::string_view text) {
  unsigned parts[3] = {};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (p == end || *p != '.')
        return std::unexpected(fmt::format("invalid version \"{}\"", text));
      ++p;
    }
    // For an unsigned target from_chars takes no sign or leading space and reports overflow
    // through ec, so "1.-2.3" fails here.
    auto [next, ec] = std::from_chars(p, end, parts[i]);
    if (ec != std::errc() || next == p)
      return std::unexpected(fmt::format("invalid version \"{}\"", text));
    p = next;
  }
  // Refuses leftovers, as in "1.2.3-beta".
  if (p != end) return std::unexpected(fmt::format("invalid version \"{}\"", text));
  return Version{parts[0], parts[1], parts[2]};
}

}  // namespace kv_launcher_lib::shell::core
