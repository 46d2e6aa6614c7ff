#pragma once
// RFC 3339 date and time ("2030-01-02T03:04:05.678+01:00", "...Z") as an instant.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace kv_launcher_lib::base::text {

// Microseconds, so that far-future expiries (year 2999) do not overflow.
using Instant = std::chrono::sys_time<std::chrono::microseconds>;
std::optional<Instant> parse_rfc3339(std::string_view text);

// "2030-01-02T03:04:05.678+00:00": UTC, with the fraction in the fewest digits
// of 3, 6 or 9 that keep it exact, and none for a whole second.
std::string format_rfc3339_utc(std::chrono::sys_time<std::chrono::nanoseconds> when);

}  // namespace kv_launcher_lib::base::text
