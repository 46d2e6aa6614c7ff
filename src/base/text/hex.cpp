/*
 * Both encoders share one loop and differ only in the digit table they pass; decoding relies on
 * hex_digit_value giving -1 for anything that is no digit.
 */
#include "base/text/hex.hpp"

namespace kv_launcher_lib::base::text {
namespace {

std::string encode(std::span<const std::uint8_t> bytes, const char* digits) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (auto b : bytes) {
    // High half first: 0xAF looks up 10, then 15, giving "af".
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0xF]);
  }
  return out;
}

}  // namespace

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
  return encode(bytes, "0123456789abcdef");
}

std::string to_hex_upper(std::span<const std::uint8_t> bytes) {
  return encode(bytes, "0123456789ABCDEF");
}

std::optional<std::vector<std::uint8_t>> from_hex(std::string_view text) {
  // An even length lets the loop read text[i + 1] unchecked. Empty text passes and yields an empty
  // vector, not none.
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = hex_digit_value(text[i]);
    const int lo = hex_digit_value(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
  }
  return out;
}

}  // namespace kv_launcher_lib::base::text
