/*
 * Both decoders walk the text byte by byte and ask escape_at about each "%". They part only where
 * it finds no escape: the strict one gives up, the lenient one copies the "%" and goes on.
 */
#include "base/text/percent.hpp"

#include <cstdint>
#include <span>

#include "base/text/hex.hpp"

namespace kv_launcher_lib::base::text {
namespace {

// The byte of the escape at `at`, when there is one.
std::optional<char> escape_at(std::string_view text, std::size_t at) {
  // The second digit must lie inside the text: "%41" passes with 2 < 3, while "%4" is no escape.
  if (text[at] != '%' || at + 2 >= text.size()) return std::nullopt;
  const int hi = hex_digit_value(text[at + 1]);
  const int lo = hex_digit_value(text[at + 2]);
  if (hi < 0 || lo < 0) return std::nullopt;
  return static_cast<char>(hi * 16 + lo);
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    const auto byte = escape_at(text, i);
    if (!byte) return std::nullopt;
    out.push_back(*byte);
    // The loop's own step passes the "%", these two the digits. Decoded bytes are not read again,
    // so "%2541" becomes "%41", not "A".
    i += 2;
  }
  return out;
}

std::string percent_decode_lenient(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = text[i] == '%' ? escape_at(text, i) : std::nullopt;
    out.push_back(byte.value_or(text[i]));
    if (byte) i += 2;
  }
  return out;
}

std::string percent_encode(std::string_view text, std::string_view plain) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    // With "%" in `plain`, literal percent signs stay bare and the result may not decode back to
    // `text`.
    if (alnum || plain.find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      const std::uint8_t byte = c;
      out += '%';
      out += to_hex_upper(std::span(&byte, 1));
    }
  }
  return out;
}

}  // namespace kv_launcher_lib::base::text
