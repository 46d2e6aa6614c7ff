#pragma once
// RFC 3339 date and time ("2030-01-02T03:04:05.678+01:00", "...Z") as an instant.
#include <chrono>
#include <optional>
#include <string_view>

namespace kv_launcher_lib::base::text {

std::optional<std::chrono::system_clock::time_point> parse_rfc3339(std::string_view text);

}  // namespace kv_launcher_lib::base::text
