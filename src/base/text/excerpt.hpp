#pragma once
// Text that a service or a file supplies can be as long as its reply. Where
// such text is written to a log line or handed to the page, a bounded excerpt
// of it goes instead, so that one reply cannot fill the log or the window.
#include <cstddef>
#include <string>
#include <string_view>

namespace kv_launcher_lib::base::text {

// How much of an outside text a log line or an answer shows.
inline constexpr std::size_t EXCERPT_BYTES = 300;

// `s` itself when it is at most `max_bytes` long; otherwise its start, never
// cut inside a character and at most `max_bytes` long, followed by
// "… (N more bytes)" for the bytes left out.
std::string excerpt(std::string_view s, std::size_t max_bytes = EXCERPT_BYTES);

}  // namespace kv_launcher_lib::base::text
