#pragma once
// Letter case beyond ASCII, the way Windows file systems (and Wine on their
// behalf) match names: simple case folding, one character to one character.
// The table covers Basic Latin, Latin-1 Supplement, Latin Extended-A, Greek and
// Cyrillic; other characters keep their case.
#include <string_view>

namespace kv_launcher_lib::base::text {

// The folded (lower-case) form of `c` in the covered blocks, else `c`.
char32_t fold_case(char32_t c);

// Whether two UTF-8 texts are equal when folded character by character. Bytes
// that are no valid UTF-8 must match exactly.
bool equals_ignoring_case(std::string_view a, std::string_view b);

}  // namespace kv_launcher_lib::base::text
