/*
 * Everything that reads text rests on sequence_at, which measures the sequence at a byte and tells
 * by the sign whether it is well formed; decode_at adds the code point. The public functions walk
 * forward by these lengths, so they stop only at character or invalid-part boundaries. Trimming,
 * splitting and first_chars return views into the caller's text, which must outlive them.
 */
#include "base/text/utf8.hpp"

#include <utility>

namespace kv_launcher_lib::base::text {
namespace {

// Length of the well-formed sequence at `i`, or the negated length of the
// maximal invalid subpart there (at least one byte).
int sequence_at(std::string_view s, std::size_t i) {
  const auto lead = static_cast<unsigned char>(s[i]);
  if (lead < 0x80) return 1;
  int need = 0;
  // These bounds hold for the second byte only, where the lead alone does not settle validity. E0
  // and F0 raise the lower one to shut out overlong forms; ED lowers the upper one against
  // surrogates, F4 against values above U+10FFFF.
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead == 0xE0) {
    need = 2;
    lo = 0xA0;
  } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
    need = 2;
  } else if (lead == 0xED) {
    need = 2;
    hi = 0x9F;
  } else if (lead == 0xF0) {
    need = 3;
    lo = 0x90;
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    need = 3;
  } else if (lead == 0xF4) {
    need = 3;
    hi = 0x8F;
  } else {
    // 80 to C1 and F5 to FF cannot start a sequence, so such a byte is invalid by itself.
    return -1;
  }
  for (int k = 1; k <= need; ++k) {
    const std::size_t at = i + static_cast<std::size_t>(k);
    // k counts the lead and the continuation bytes accepted so far, not the offending byte. For E2
    // 82 41 the result is -2, and 41 is then read afresh as "A".
    if (at >= s.size()) return -k;
    const auto c = static_cast<unsigned char>(s[at]);
    if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) return -k;
  }
  return need + 1;
}

// The code point at `i` and its length in bytes; a malformed or cut-off
// sequence reads as U+FFFD over its maximal invalid subpart, so no read goes
// past the end.
std::pair<char32_t, std::size_t> decode_at(std::string_view s, std::size_t i) {
  const int step = sequence_at(s, i);
  if (step < 0) return {0xFFFD, static_cast<std::size_t>(-step)};
  auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[k])); };
  char32_t lead = b(i);
  if (step == 1) return {lead, 1};
  // C3 A9 gives (3 << 6) | 0x29 = 0xE9.
  if (step == 2) return {((lead & 0x1F) << 6) | (b(i + 1) & 0x3F), 2};
  if (step == 3) return {((lead & 0x0F) << 12) | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F), 3};
  return {((lead & 0x07) << 18) | ((b(i + 1) & 0x3F) << 12) | ((b(i + 2) & 0x3F) << 6) |
              (b(i + 3) & 0x3F),
          4};
}

bool is_unicode_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const int step = sequence_at(s, i);
    if (step < 0) return false;
    i += static_cast<std::size_t>(step);
  }
  return true;
}

// `i` must be below s.size(), since the lead byte is read unchecked.
Utf8Step utf8_step_at(std::string_view s, std::size_t i) {
  const int step = sequence_at(s, i);
  // Asking sequence_at first keeps an invalid part apart from a U+FFFD really present in the text;
  // decode_at returns the same code point for both.
  if (step < 0) return {std::nullopt, static_cast<std::size_t>(-step)};
  return {decode_at(s, i).first, static_cast<std::size_t>(step)};
}

std::string lossy_utf8(std::string_view s) {
  std::string out;
  // Only a starting size: a single invalid byte grows to the three of U+FFFD.
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const int step = sequence_at(s, i);
    if (step > 0) {
      out.append(s.substr(i, static_cast<std::size_t>(step)));
      i += static_cast<std::size_t>(step);
    } else {
      out.append(REPLACEMENT_CHARACTER);
      i += static_cast<std::size_t>(-step);
    }
  }
  return out;
}

void append_utf8(std::string& out, char32_t cp) {
  // Replaced before the length is chosen, so U+FFFD takes the three-byte branch below.
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string_view trim_unicode_whitespace(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    auto [c, len] = decode_at(s, begin);
    if (!is_unicode_whitespace(c)) break;
    begin += len;
  }
  // Scans forward, since character starts are found from the front, and keeps the end of the last
  // character that is not white space. Inner spaces survive because a later character moves `end`
  // past them; all-white text leaves an empty view.
  std::size_t end = begin;
  for (std::size_t i = begin; i < s.size();) {
    auto [c, len] = decode_at(s, i);
    i += len;
    if (!is_unicode_whitespace(c)) end = i;
  }
  return s.substr(begin, end - begin);
}

std::vector<std::string_view> split_unicode_whitespace(std::string_view s) {
  std::vector<std::string_view> pieces;
  // npos means that no piece is open, so leading white space and runs of it add no empty pieces: "
  // a  b" gives two.
  std::size_t start = std::string_view::npos;
  for (std::size_t i = 0; i < s.size();) {
    auto [c, len] = decode_at(s, i);
    if (is_unicode_whitespace(c)) {
      if (start != std::string_view::npos) pieces.push_back(s.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += len;
  }
  // A piece that reaches the end of the text has no white space after it to close it.
  if (start != std::string_view::npos) pieces.push_back(s.substr(start));
  return pieces;
}

std::string_view first_chars(std::string_view s, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < count && i < s.size(); ++n) i += decode_at(s, i).second;
  return s.substr(0, i);
}

}  // namespace kv_launcher_lib::base::text
