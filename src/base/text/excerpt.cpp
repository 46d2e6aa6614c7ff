#include "base/text/excerpt.hpp"

#include <fmt/format.h>

namespace kv_launcher_lib::base::text {

std::string excerpt(std::string_view s, std::size_t max_bytes) {
  if (s.size() <= max_bytes) return std::string(s);
  std::size_t cut = max_bytes;
  // Back to the start of the character the limit falls in (continuation bytes
  // are 10xxxxxx, at most three of them to a character).
  for (int step = 0; step < 3 && cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80;
       ++step)
    --cut;
  return fmt::format("{}… ({} more bytes)", s.substr(0, cut), s.size() - cut);
}

}  // namespace kv_launcher_lib::base::text
