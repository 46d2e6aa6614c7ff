#pragma once
// A small blocking HTTP client over libcurl, limited to http and https (also
// after redirects). Each call uses its own easy handle; it is safe from any thread.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kv_launcher_lib::base::http {

struct RequestOptions {
  std::string method = "GET";
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  // Zero means no limit. `low_speed_timeout` ends a transfer that stalls
  // (no byte for that long) without bounding a slow but moving download.
  std::chrono::milliseconds timeout{0};
  std::chrono::milliseconds connect_timeout{0};
  std::chrono::milliseconds low_speed_timeout{0};
  // Off for calls that carry credentials: a 3xx then comes back as it is, so
  // an Authorization header never travels to another host.
  bool follow_redirects = true;
};

struct Response {
  long status = 0;
  std::string body;
};

struct StreamHandlers {
  // Called once with the final status and the stated length, before any body
  // byte; returning false skips the body (the call still succeeds).
  std::function<bool(long status, std::optional<std::uint64_t> content_length)> on_response;
  // Called per received chunk; returning false aborts with an error.
  std::function<bool(const char* data, std::size_t size)> on_data;
};

// Sends the request and hands the body to `handlers`. Result: the final status,
// or the client's description of what failed.
std::expected<long, std::string> stream(const std::string& url, const RequestOptions& options,
                                        const StreamHandlers& handlers);

// Sends the request and reads the whole body (skipped for statuses outside 200-299).
std::expected<Response, std::string> request(const std::string& url,
                                             const RequestOptions& options = {});

// "404 Not Found"; "<unknown status code>" after the number when none is known.
std::string status_text(long status);

}  // namespace kv_launcher_lib::base::http
