/*
 * Parsing reads date and time at fixed columns, then an optional fraction of variable length, then
 * a required zone, and converts the result to UTC. Formatting splits an instant into day, time of
 * day and fraction, rounding down at each step.
 */
#include "base/text/rfc3339.hpp"

#include <fmt/format.h>

namespace kv_launcher_lib::base::text {
namespace {

// None also when the text is too short, so a successful read proves that the positions before its
// end exist.
std::optional<int> digits(std::string_view s, std::size_t at, std::size_t count) {
  if (at + count > s.size()) return std::nullopt;
  int v = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

}  // namespace

std::optional<Instant> parse_rfc3339(std::string_view s) {
  using namespace std::chrono;
  auto year = digits(s, 0, 4), month = digits(s, 5, 2), day = digits(s, 8, 2);
  auto hour = digits(s, 11, 2), minute = digits(s, 14, 2), second = digits(s, 17, 2);
  // The digit tests must come first: once the seconds were read, the text has at least 19 bytes
  // and the separators can be indexed.
  if (!year || !month || !day || !hour || !minute || !second || s[4] != '-' || s[7] != '-' ||
      (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || s[13] != ':' || s[16] != ':') {
    return std::nullopt;
  }
  year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                      std::chrono::day(static_cast<unsigned>(*day))};
  // A leap second (60) is allowed by the format and lands on the next second.
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
  std::size_t i = 19;
  microseconds fraction{0};
  if (i < s.size() && s[i] == '.') {
    std::size_t start = ++i;
    // The first digit counts 100,000 microseconds, so ".678" adds 600,000 + 70,000 + 8,000. After
    // six digits the scale is 0: further digits are accepted but dropped.
    long long scale = 100'000;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      fraction += microseconds((s[i] - '0') * scale);
      scale /= 10;
      ++i;
    }
    if (i == start) return std::nullopt;
  }
  if (i >= s.size()) return std::nullopt;
  minutes offset{0};
  if (s[i] == 'Z' || s[i] == 'z') {
    ++i;
  } else if (s[i] == '+' || s[i] == '-') {
    auto oh = digits(s, i + 1, 2), om = digits(s, i + 4, 2);
    // Minutes that were read prove that s[i + 3] exists.
    if (!oh || !om || s[i + 3] != ':' || *oh > 23 || *om > 59) return std::nullopt;
    offset = hours(*oh) + minutes(*om);
    if (s[i] == '-') offset = -offset;
    i += 6;
  } else {
    return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  auto local = sys_days(date) + hours(*hour) + minutes(*minute) + seconds(*second);
  // A positive offset is ahead of UTC and is taken away: 03:04:05+01:00 is 02:04:05 UTC.
  return Instant(local - offset) + fraction;
}

std::string format_rfc3339_utc(std::chrono::sys_time<std::chrono::nanoseconds> when) {
  using namespace std::chrono;
  // floor, unlike a plain cast, keeps the time of day and the fraction from going negative before
  // 1970: -1 ns falls on 1969-12-31 at 23:59:59.999999999.
  const auto day = floor<days>(when);
  const year_month_day date{day};
  const hh_mm_ss time{floor<seconds>(when - day)};
  const long long frac = (when - floor<seconds>(when)).count();
  std::string out =
      fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  time.hours().count(), time.minutes().count(), time.seconds().count());
  if (frac != 0) {
    if (frac % 1'000'000 == 0)
      out += fmt::format(".{:03}", frac / 1'000'000);
    else if (frac % 1'000 == 0)
      out += fmt::format(".{:06}", frac / 1'000);
    else
      out += fmt::format(".{:09}", frac);
  }
  return out + "+00:00";
}

}  // namespace kv_launcher_lib::base::text
