#pragma once
// Fetches an address the way a browser tab would: a GET that follows redirects
// (http and https only, at most 10). The body is read and dropped; callers want
// to know how the visit ended.
#include <expected>
#include <string>

namespace kv_launcher_lib::base::http {

// The final status after every redirect, or the client's description of what failed
// (a refused scheme, too many redirects, no connection).
[[nodiscard]] std::expected<long, std::string> browse(const std::string& url);

}  // namespace kv_launcher_lib::base::http
