#pragma once
// A small blocking HTTP client over libcurl, limited to http and https (also
// after redirects). Each call uses its own easy handle; it is safe from any thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kv_launcher_lib::base::http {

inline constexpr std::size_t DEFAULT_MAX_BODY_BYTES = 8 * 1024 * 1024;

struct RequestOptions {
  std::string method = "GET";
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  // Zero means no limit. `low_speed_timeout` ends a transfer that stalls
  // (no byte for that long) without bounding a slow but moving download.
  std::chrono::milliseconds timeout{0};
  std::chrono::milliseconds connect_timeout{0};
  std::chrono::milliseconds low_speed_timeout{0};
  // Off: a 3xx comes back as the final status. On, an Authorization header
  // still goes only to the first address's origin.
  bool follow_redirects = true;
  // A request whose body or reply is secret: from https, redirects lead only to https.
  bool secure_redirects_only = false;
  // `request` keeps the whole body in memory: a reply larger than this after
  // decompression fails instead of growing without bound.
  std::size_t max_body_bytes = DEFAULT_MAX_BODY_BYTES;
  // When set and raised by another thread, the transfer ends within about a
  // second with an error (used to stop background work promptly).
  const std::atomic<bool>* cancelled = nullptr;
};

// How long a user waits for any answer of a remote service (news, player
// counts, sessions, a website procedure, the release feed) before it counts as failed.
inline constexpr std::chrono::seconds SERVICE_CALL_DEADLINE{30};

// Bounds for a call to a remote service: a dead peer fails at `connect`, a
// stalled one when no byte arrives for `stall`, and one that trickles its reply
// byte by byte at `total`, which covers the whole call from the connection on
// (zero: none, for downloads whose size makes a slow line legitimate).
struct Limits {
  std::chrono::milliseconds connect{std::chrono::seconds(10)};
  std::chrono::milliseconds stall{std::chrono::seconds(15)};
  std::chrono::milliseconds total{SERVICE_CALL_DEADLINE};

  RequestOptions options() const {
    RequestOptions o;
    o.connect_timeout = connect;
    o.low_speed_timeout = stall;
    o.timeout = total;
    return o;
  }
};

struct Response {
  long status = 0;
  std::string body;
};

// Which replies `fetch` reads the body of.
enum class Bodies { Success, Any };

// A reply whose status arrived. `body_error` tells what cut the body short: a
// broken transfer, or a body larger than `max_body_bytes`.
struct Reply {
  long status = 0;
  std::string body;
  std::string content_type;  // as the reply stated it; empty when it stated none
  std::optional<std::string> body_error;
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

// Sends the request and reads the body of a 2xx reply (of every reply with
// `Bodies::Any`), at most `max_body_bytes` of it after decompression. Fails
// only when no status arrived.
std::expected<Reply, std::string> fetch(const std::string& url, const RequestOptions& options,
                                        Bodies bodies = Bodies::Success);

// Sends the request and reads the whole body (skipped for statuses outside 200-299).
std::expected<Response, std::string> request(const std::string& url,
                                             const RequestOptions& options = {});

// The standard reason phrase of a status ("Not Found"), or nullptr.
const char* reason_phrase(long status);

// "404 Not Found"; "<unknown status code>" after the number when none is known.
std::string status_text(long status);

// `text` as one path segment: every byte but A-Z a-z 0-9 _ - is percent-encoded,
// so the result can add no segment, query or fragment and is never "." or "..".
std::string encode_path_segment(std::string_view text);

}  // namespace kv_launcher_lib::base::http
