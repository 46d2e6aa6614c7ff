#pragma once
// A reply's body read as text, the way its Content-Type says.
#include <string>
#include <string_view>

namespace kv_launcher_lib::base::http {

// The value of the `charset` parameter of a Content-Type, unquoted; empty when
// there is none.
std::string charset_of(std::string_view content_type);

// `body` decoded from the charset `content_type` names; with none, or one that
// no decoder here knows, as UTF-8. Malformed sequences become U+FFFD.
std::string body_text(std::string_view body, std::string_view content_type);

}  // namespace kv_launcher_lib::base::http
