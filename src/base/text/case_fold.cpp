/*
 * Maps a code point to its simple case folding by range, and compares UTF-8 texts on that basis.
 * The folding covers ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic below U+0530, and
 * returns other code points unchanged. The comparison keeps a position in each text, since
 * characters that fold alike can differ in byte length.
 */
#include "base/text/case_fold.hpp"

#include "base/text/utf8.hpp"

namespace kv_launcher_lib::base::text {
namespace {

// Upper case at the even code point, lower case at the next one.
constexpr bool even_upper(char32_t c, char32_t first, char32_t last) {
  return c >= first && c <= last && (c - first) % 2 == 0;
}

}  // namespace

char32_t fold_case(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 0x20 : c;
  if (c < 0x100) {
    if (c == 0xB5) return 0x3BC;  // micro sign folds to Greek small mu
    // U+00D7, the multiplication sign, sits among the capitals and has no lower case.
    return c >= 0xC0 && c <= 0xDE && c != 0xD7 ? c + 0x20 : c;
  }
  if (c < 0x180) {
    // Latin Extended-A: pairs, with two runs that start on an odd code point.
    if (c == 0x178) return 0xFF;
    // The long s folds out of its block into ASCII, so two bytes on one side can match one on the
    // other.
    if (c == 0x17F) return 's';
    // Capitals are odd in these runs: U+0139 folds to U+013A, which stays as it is.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return c % 2 == 1 ? c + 1 : c;
    if (even_upper(c, 0x100, 0x12F) || even_upper(c, 0x132, 0x137) || even_upper(c, 0x14A, 0x177))
      return c + 1;
    return c;  // U+0130, U+0131, U+0138, U+0149 have no simple folding
  }
  if (c >= 0x345 && c < 0x400) {
    switch (c) {
      case 0x345: return 0x3B9;
      case 0x37F: return 0x3F3;
      case 0x386: return 0x3AC;
      case 0x38C: return 0x3CC;
      // Final sigma folds to the ordinary small sigma, so both match the capital.
      case 0x3C2: return 0x3C3;
      case 0x3CF: return 0x3D7;
      case 0x3D0: return 0x3B2;
      case 0x3D1: return 0x3B8;
      case 0x3D5: return 0x3C6;
      case 0x3D6: return 0x3C0;
      case 0x3F0: return 0x3BA;
      case 0x3F1: return 0x3C1;
      case 0x3F4: return 0x3B8;
      case 0x3F5: return 0x3B5;
      case 0x3F7: return 0x3F8;
      case 0x3F9: return 0x3F2;
      case 0x3FA: return 0x3FB;
      default: break;
    }
    if (c == 0x370 || c == 0x372 || c == 0x376) return c + 1;
    if (c >= 0x388 && c <= 0x38A) return c + 0x25;
    if (c == 0x38E || c == 0x38F) return c + 0x3F;
    // The gap at U+03A2 is unassigned; adding 0x20 there would give final sigma.
    if ((c >= 0x391 && c <= 0x3A1) || (c >= 0x3A3 && c <= 0x3AB)) return c + 0x20;
    if (even_upper(c, 0x3D8, 0x3EF)) return c + 1;
    // These capitals have their small forms lower down: U+03FD gives U+037B.
    if (c >= 0x3FD && c <= 0x3FF) return c - 0x82;
    return c;
  }
  if (c >= 0x400 && c < 0x530) {
    if (c <= 0x40F) return c + 0x50;
    if (c <= 0x42F) return c + 0x20;
    if (c == 0x4C0) return 0x4CF;
    // U+04C0 pairs with U+04CF, so the pairs between them start on odd code points.
    if (c >= 0x4C1 && c <= 0x4CE) return c % 2 == 1 ? c + 1 : c;
    if (even_upper(c, 0x460, 0x481) || even_upper(c, 0x48A, 0x4BF) || even_upper(c, 0x4D0, 0x52F))
      return c + 1;
  }
  return c;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    Utf8Step x = utf8_step_at(a, i);
    Utf8Step y = utf8_step_at(b, j);
    // A step that yields no character has nothing to fold and matches only the same bytes on the
    // other side.
    if (x.character && y.character) {
      if (fold_case(*x.character) != fold_case(*y.character)) return false;
    } else if (x.character || y.character || a.substr(i, x.length) != b.substr(j, y.length)) {
      return false;
    }
    i += x.length;
    j += y.length;
  }
  // Both texts must run out together; otherwise one is only the beginning of the other.
  return i == a.size() && j == b.size();
}

}  // namespace kv_launcher_lib::base::text
