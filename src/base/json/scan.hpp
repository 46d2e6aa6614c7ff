#pragma once
// A quick scan of a JSON text that builds and buffers nothing. The stock
// parser's own check keeps a growing copy of each token, so one string of
// megabytes costs it several times its size; this scan settles the common
// case, a well-formed text, in one pass over the text as it stands.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace kv_launcher_lib::base::json {

// True only when the stock parser accepts `text` as a whole document; false
// when it would not, and also where the scan leaves the answer to the parser
// (a number that does not fit a double) and where the text nests deeper than
// `max_depth`. `on_large` is told where each container of LARGE_CONTAINER bytes or more
// opens and where it ends (just past its closing bracket), innermost first.
inline constexpr std::size_t LARGE_CONTAINER = 64 * 1024;
using LargeContainer = std::function<void(std::size_t at, std::size_t end)>;
[[nodiscard]] bool surely_well_formed(std::string_view text, const LargeContainer& on_large = {},
                                      std::size_t max_depth = SIZE_MAX);

// `p` just past a string's opening quote: just past its closing one, or the
// text's size where none comes. Escapes are passed over, not checked.
[[nodiscard]] std::size_t past_string(std::string_view text, std::size_t p);

}  // namespace kv_launcher_lib::base::json
