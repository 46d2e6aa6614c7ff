#include "base/json/scan.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/text/utf8.hpp"

namespace kv_launcher_lib::base::json {
namespace {

// Eight bytes at a time: a word whose first byte in the text is its lowest.
constexpr std::uint64_t ONES = 0x0101010101010101;
constexpr std::uint64_t HIGHS = 0x8080808080808080;

std::uint64_t word_at(const char* at) {
  std::uint64_t x = 0;
  std::memcpy(&x, at, 8);
  if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
  return x;
}

// The high bit of each zero byte of `x`; of the bits set, the lowest is exact
// (a false one only stands above a true one), which is all the scans use.
std::uint64_t zero_bytes(std::uint64_t x) {
  return (x - ONES) & ~x & HIGHS;
}

// How many bytes come before the one the lowest set bit of `marks` stands for.
std::size_t bytes_before(std::uint64_t marks) {
  return static_cast<std::size_t>(std::countr_zero(marks)) / 8;
}

class Scan {
 public:
  Scan(std::string_view text, const LargeContainer& on_large, std::size_t max_depth)
      : t_(text), on_large_(on_large), max_depth_(max_depth) {}

  bool document() {
    if (t_.starts_with("\xEF\xBB\xBF")) i_ = 3;  // the parser skips a byte order mark
    std::vector<char> open;                      // the closing bracket of each open container
    std::vector<std::size_t> opened;             // and where it opened
    space();
    for (;;) {
      if (!value_or_open(open, opened)) return false;
      // After a value: separators and closing brackets until the next value.
      for (;;) {
        space();
        if (open.empty()) return i_ == t_.size();
        if (i_ >= t_.size()) return false;
        if (t_[i_] == open.back()) {
          ++i_;
          open.pop_back();
          if (on_large_ && i_ - opened.back() >= LARGE_CONTAINER) on_large_(opened.back(), i_);
          opened.pop_back();
          continue;
        }
        if (t_[i_] != ',') return false;
        ++i_;
        space();
        if (open.back() == '}' && !key()) return false;
        break;
      }
    }
  }

 private:
  // A scalar, or an opening bracket followed by its first key or value (or
  // by its closing bracket, which makes an empty container the value).
  bool value_or_open(std::vector<char>& open, std::vector<std::size_t>& opened) {
    for (;;) {
      if (i_ >= t_.size()) return false;
      const char c = t_[i_];
      if (c != '[' && c != '{') return scalar();
      if (open.size() >= max_depth_) return false;
      const std::size_t at = i_++;
      space();
      const char close = c == '[' ? ']' : '}';
      if (i_ < t_.size() && t_[i_] == close) {
        ++i_;
        return true;
      }
      open.push_back(close);
      opened.push_back(at);
      if (c == '{' && !key()) return false;
    }
  }

  // A member's name and its colon.
  bool key() {
    if (i_ >= t_.size() || t_[i_] != '"' || !string()) return false;
    space();
    if (i_ >= t_.size() || t_[i_] != ':') return false;
    ++i_;
    space();
    return true;
  }

  bool scalar() {
    switch (t_[i_]) {
      case '"': return string();
      case 't': return word("true");
      case 'f': return word("false");
      case 'n': return word("null");
      default: return number();
    }
  }

  void space() {
    // Compact text has none: one look settles it.
    if (i_ < t_.size() && static_cast<unsigned char>(t_[i_]) > ' ') return;
    while (i_ < t_.size() &&
           (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r')) {
      ++i_;
    }
  }

  bool word(std::string_view w) {
    if (t_.substr(i_, w.size()) != w) return false;
    i_ += w.size();
    return true;
  }

  // Four hexadecimal digits after "\u".
  bool hex4(char32_t& out) {
    if (t_.size() - i_ < 4) return false;
    out = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = t_[i_++];
      out <<= 4;
      if (c >= '0' && c <= '9') {
        out |= static_cast<char32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        out |= static_cast<char32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        out |= static_cast<char32_t>(c - 'A' + 10);
      } else {
        return false;
      }
    }
    return true;
  }

  // At the opening quote; as the parser reads strings: no control character,
  // valid UTF-8, known escapes, surrogates only as a high and low pair.
  bool string() {
    ++i_;
    for (;;) {
      skip_plain();
      if (i_ >= t_.size()) return false;
      const auto c = static_cast<unsigned char>(t_[i_]);
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c < 0x20) return false;
      if (c >= 0x80) {
        const auto step = text::utf8_step_at(t_, i_);
        if (!step.character) return false;
        i_ += step.length;
        continue;
      }
      ++i_;
      if (c != '\\') continue;
      if (i_ >= t_.size()) return false;
      const char e = t_[i_++];
      if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' ||
          e == 't') {
        continue;
      }
      if (e != 'u') return false;
      char32_t cp = 0;
      if (!hex4(cp)) return false;
      if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
      if (cp >= 0xD800 && cp <= 0xDBFF) {
        char32_t low = 0;
        if (!word("\\u") || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
      }
    }
  }

  // Passes over plain characters (ASCII from the blank up, no quote, no
  // backslash) eight at a time, up to the first other one.
  void skip_plain() {
    while (t_.size() - i_ >= 8) {
      const std::uint64_t x = word_at(t_.data() + i_);
      const std::uint64_t special = (x & HIGHS) | ((x - ONES * 0x20) & ~x & HIGHS) |
                                    zero_bytes(x ^ (ONES * '"')) | zero_bytes(x ^ (ONES * '\\'));
      if (special != 0) {
        i_ += bytes_before(special);
        return;
      }
      i_ += 8;
    }
  }

  bool digits() {
    const std::size_t from = i_;
    while (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9') ++i_;
    return i_ > from;
  }

  // The number's grammar, and a value the parser keeps: a whole number that
  // fits 64 bits, or else a finite double.
  bool number() {
    const std::size_t from = i_;
    if (t_[i_] == '-') ++i_;
    if (i_ >= t_.size()) return false;
    if (t_[i_] == '0') {
      ++i_;
    } else if (!digits()) {
      return false;
    }
    bool whole = true;
    if (i_ < t_.size() && t_[i_] == '.') {
      ++i_;
      whole = false;
      if (!digits()) return false;
    }
    if (i_ < t_.size() && (t_[i_] == 'e' || t_[i_] == 'E')) {
      ++i_;
      whole = false;
      if (i_ < t_.size() && (t_[i_] == '+' || t_[i_] == '-')) ++i_;
      if (!digits()) return false;
    }
    const char* first = t_.data() + from;
    const char* last = t_.data() + i_;
    // Up to 18 digits fit either way.
    constexpr std::size_t ALWAYS_FITS = 18;
    if (whole && static_cast<std::size_t>(last - first) - (*first == '-' ? 1 : 0) <= ALWAYS_FITS)
      return true;
    if (whole) {
      std::uint64_t u = 0;
      std::int64_t s = 0;
      const bool fits = *first == '-' ? std::from_chars(first, last, s).ec == std::errc()
                                      : std::from_chars(first, last, u).ec == std::errc();
      if (fits) return true;
    }
    double d = 0;
    const auto read = std::from_chars(first, last, d);
    return read.ec == std::errc() && read.ptr == last && std::isfinite(d);
  }

  std::string_view t_;
  std::size_t i_ = 0;
  const LargeContainer& on_large_;
  std::size_t max_depth_;
};

}  // namespace

bool surely_well_formed(std::string_view text, const LargeContainer& on_large,
                        std::size_t max_depth) {
  return Scan(text, on_large, max_depth).document();
}

std::size_t past_string(std::string_view text, std::size_t p) {
  while (p < text.size()) {
    if (text.size() - p >= 8) {
      const std::uint64_t x = word_at(text.data() + p);
      const std::uint64_t marks = zero_bytes(x ^ (ONES * '"')) | zero_bytes(x ^ (ONES * '\\'));
      if (marks == 0) {
        p += 8;
        continue;
      }
      p += bytes_before(marks);
    } else if (text[p] != '"' && text[p] != '\\') {
      ++p;
      continue;
    }
    if (text[p] == '"') return p + 1;
    p += 2;  // the backslash and the character it escapes
  }
  return text.size();
}

}  // namespace kv_launcher_lib::base::json
