#pragma once
// RFC 3339 date and time ("2030-01-02T03:04:05.678+01:00", "...Z") as an instant.
#include <chrono>
#include <optional>
#include <string_view>

namespace kv_launcher_lib::base::text {

// Microseconds, so that far-future expiries (year 2999) do not overflow.
using Instant = std::chrono::sys_time<std::chrono::microseconds>;
std::optional<Instant> parse_rfc3339(std::string_view text);

}  // namespace kv_launcher_lib::base::text
