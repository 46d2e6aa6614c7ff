#pragma once
// UTF-8 checks and the lossy decoding that text from outside goes through.
#include <string>
#include <string_view>
#include <vector>

namespace kv_launcher_lib::base::text {

bool is_valid_utf8(std::string_view s);
// Each maximal invalid subpart becomes one U+FFFD, as lossy decoders do.
std::string lossy_utf8(std::string_view s);

// `s` (valid UTF-8) without Unicode white space at either end.
std::string_view trim_unicode_whitespace(std::string_view s);
// The pieces of valid UTF-8 `s` between runs of Unicode white space.
std::vector<std::string_view> split_unicode_whitespace(std::string_view s);
// The first `count` characters (code points) of valid UTF-8 `s`, or all of it.
std::string_view first_chars(std::string_view s, std::size_t count);

}  // namespace kv_launcher_lib::base::text
