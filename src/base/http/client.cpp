/*
 * Runs one blocking libcurl transfer per call and turns its outcome into a status or an error
 * text. The streaming and the in-memory entry points all go through perform, which keeps a
 * Transfer on its stack and gives libcurl a pointer to it for the header, write and progress
 * callbacks. Those callbacks can stop a transfer only by making libcurl fail, so they leave flags
 * that perform reads afterwards to tell a declined body from a real failure. fetch collects the
 * body under a size cap, and request treats a body cut short as an error.
 */
#include "base/http/client.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string_view>

#include <curl/curl.h>
#include <fmt/format.h>

#include "base/http/url.hpp"
#include "base/text/percent.hpp"
#include "base/try.hpp"

namespace kv_launcher_lib::base::http {
namespace {

// State of one transfer, shared by perform and the callbacks through their user pointer. It needs
// no lock because curl_easy_perform runs the callbacks on the calling thread; only the flag behind
// cancelled is meant for other threads, hence atomic.
struct Transfer {
  const StreamHandlers* handlers;
  CURL* curl;
  bool responded = false;
  // skip_body and aborted_by_handler both end in CURLE_WRITE_ERROR; the first still counts as
  // success, the second does not.
  bool skip_body = false;
  bool aborted_by_handler = false;
  // Stall detection: the last time a byte moved either way.
  std::chrono::milliseconds stall_limit{0};
  // The clock starts with the Transfer, so time spent connecting without a byte moving counts
  // towards the stall limit too.
  std::chrono::steady_clock::time_point last_progress = std::chrono::steady_clock::now();
  curl_off_t last_down = 0;
  curl_off_t last_up = 0;
  bool stalled = false;
  const std::atomic<bool>* cancelled = nullptr;
  std::string content_type = {};
  // Whether the blank line that ends the last reply's headers arrived: libcurl
  // takes a connection closed inside the headers as a complete, empty reply.
  bool headers_ended = false;
};

// libcurl hands over one header line per call, for every reply of a redirect chain. Each status
// line clears the flag and each blank line sets it, so after a complete 301 followed by a 200
// whose headers break off it is false.
size_t on_header(char* data, size_t size, size_t nmemb, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::string_view line(data, size * nmemb);
  if (line.starts_with("HTTP/")) {
    t.headers_ended = false;
  } else if (line == "\r\n" || line == "\n") {
    t.headers_ended = true;
  }
  return size * nmemb;
}

// libcurl calls this about once a second even when nothing moves, which is what lets a silent
// transfer be noticed. A nonzero result ends it with CURLE_ABORTED_BY_CALLBACK.
int on_progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
  auto& t = *static_cast<Transfer*>(user);
  // Tested before the stall limit, so cancelling works when no limit is set.
  if (t.cancelled != nullptr && t.cancelled->load()) return 1;
  if (t.stall_limit.count() <= 0) return 0;
  auto now = std::chrono::steady_clock::now();
  // Any difference counts as movement, not only growth, since the counters can start again from
  // zero with a redirected request.
  if (down != t.last_down || up != t.last_up) {
    t.last_down = down;
    t.last_up = up;
    t.last_progress = now;
    return 0;
  }
  if (now - t.last_progress > t.stall_limit) {
    t.stalled = true;
    return 1;
  }
  return 0;
}

void ensure_global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Reports the reply to on_response once, at whichever comes first: the first body chunk, or the
// end of a transfer without a body. Redirects being followed do not get here, as libcurl does not
// pass on their bodies.
void respond(Transfer& t) {
  if (t.responded) return;
  t.responded = true;
  long status = 0;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
  curl_off_t len = -1;
  curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len);
  std::optional<std::uint64_t> length;
  // libcurl gives -1 for an unstated length; that stays an empty optional, distinct from a stated
  // 0.
  if (len >= 0) length = static_cast<std::uint64_t>(len);
  const char* content_type = nullptr;
  // The pointer belongs to the handle, so the text is copied before perform cleans the handle up.
  if (curl_easy_getinfo(t.curl, CURLINFO_CONTENT_TYPE, &content_type) == CURLE_OK &&
      content_type != nullptr)
    t.content_type = content_type;
  if (t.handlers->on_response && !t.handlers->on_response(status, length)) t.skip_body = true;
}

size_t on_write(char* data, size_t size, size_t nmemb, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  size_t n = size * nmemb;
  respond(t);
  if (t.skip_body) return CURL_WRITEFUNC_ERROR;
  if (t.handlers->on_data && !t.handlers->on_data(data, n)) {
    t.aborted_by_handler = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

// `stream`, also handing out the reply's Content-Type when `content_type` is set.
std::expected<long, std::string> perform(const std::string& url, const RequestOptions& options,
                                         const StreamHandlers& handlers,
                                         std::string* content_type) {
  ensure_global_init();
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return std::unexpected("could not create an HTTP handle");
  Transfer t{&handlers, curl};
  // Starts empty, so that further down an untouched buffer selects the generic text of the error
  // code.
  char error_buffer[CURL_ERROR_SIZE] = {0};
  curl_slist* header_list = nullptr;
  // curl_slist_append copies each line, but libcurl keeps using the list itself, so it is freed
  // only after the transfer.
  for (const auto& [k, v] : options.headers) {
    header_list = curl_slist_append(header_list, (k + ": " + v).c_str());
  }
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects as a browser takes them: at most 10; 301, 302 and 303 turn a POST
  // into a GET, 307 and 308 keep the method and the body. libcurl sends the
  // Authorization header only while scheme, host and port stay those of the
  // first address.
  auto address = parse_url(url);
  // From https with the option set, a redirect to http fails the transfer; from http the option
  // changes nothing.
  bool secure_only = options.secure_redirects_only && address && address->scheme == "https";
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, secure_only ? "https" : "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, options.follow_redirects ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_UNRESTRICTED_AUTH, 0L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "kv-launcher/1.0.4");
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  if (header_list != nullptr) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list);
  if (options.method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
  } else if (options.method != "GET") {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, options.method.c_str());
  }
  if (options.body) {
    // The explicit size lets the body hold NUL bytes; libcurl would otherwise measure it with
    // strlen. The bytes are not copied, so options must outlive the transfer, which the blocking
    // call ensures.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(options.body->size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, options.body->data());
  }
  if (options.timeout.count() > 0)
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
  if (options.connect_timeout.count() > 0) {
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options.connect_timeout.count()));
  }
  // libcurl's own low-speed check averages over whole seconds and misjudges a
  // slow trickle; a stall here means no byte at all for the given time.
  t.stall_limit = options.low_speed_timeout;
  t.cancelled = options.cancelled;
  if (t.stall_limit.count() > 0 || t.cancelled != nullptr) {
    // libcurl does not call the progress callback while NOPROGRESS is at its default of 1.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  }
  CURLcode rc = curl_easy_perform(curl);
  // libcurl reported success, so both the error code and its message have to be supplied here.
  if (rc == CURLE_OK && !t.headers_ended) {
    rc = CURLE_PARTIAL_FILE;
    std::snprintf(error_buffer, sizeof error_buffer,
                  "connection closed before the end of the reply's headers");
  }
  // respond also records the Content-Type, so it has to run before the copy below.
  if (rc == CURLE_OK) respond(t);  // an empty body still has a status
  if (content_type != nullptr) *content_type = t.content_type;
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  std::string message = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(rc);
  curl_slist_free_all(header_list);
  curl_easy_cleanup(curl);
  // A body declined by on_response surfaces as a write error, the one failure that is reported as
  // a plain status.
  if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && t.skip_body && !t.aborted_by_handler))
    return status;
  if (t.aborted_by_handler) return std::unexpected(std::string("transfer aborted"));
  if (t.stalled) {
    return std::unexpected(
        fmt::format("error sending request for url ({}): no data received for {} ms", url,
                    t.stall_limit.count()));
  }
  return std::unexpected(fmt::format("error sending request for url ({}): {}", url, message));
}

}  // namespace

std::expected<long, std::string> stream(const std::string& url, const RequestOptions& options,
                                        const StreamHandlers& handlers) {
  return perform(url, options, handlers, nullptr);
}

std::expected<Reply, std::string> fetch(const std::string& url, const RequestOptions& options,
                                        Bodies bodies) {
  Reply reply;
  bool responded = false;
  bool too_large = false;
  StreamHandlers handlers;
  handlers.on_response = [&](long status, std::optional<std::uint64_t> length) {
    responded = true;
    reply.status = status;
    // Declining the body of, say, a 404 leaves reply.body empty and still yields the status.
    const bool wanted = bodies == Bodies::Any || (status >= 200 && status <= 299);
    // A stated length spares the copies of a growing body (a compressed one may still outgrow it).
    if (wanted && length)
      reply.body.reserve(
          static_cast<std::size_t>(std::min<std::uint64_t>(*length, options.max_body_bytes)));
    return wanted;
  };
  // Counted after decompression: a small compressed reply cannot grow past the cap.
  handlers.on_data = [&](const char* data, std::size_t size) {
    // Subtracting avoids overflow, and cannot wrap because the body never exceeds the cap: with a
    // cap of 10 and 7 bytes held, a chunk of 3 fits and one of 4 is refused whole.
    if (size > options.max_body_bytes - reply.body.size()) {
      too_large = true;
      return false;
    }
    reply.body.append(data, size);
    return true;
  };
  auto status = perform(url, options, handlers, &reply.content_type);
  // Checked first, since status then holds only the generic "transfer aborted" of the refused
  // chunk.
  if (too_large) {
    reply.body_error =
        fmt::format("error reading the reply from url ({}): the body is larger than {} bytes", url,
                    options.max_body_bytes);
  } else if (!status) {
    // responded is set with the first body chunk or at a clean end; a failure before that has no
    // reply to return. After it, the bytes received so far stay in reply.body beside the error.
    if (!responded) return std::unexpected(status.error());
    reply.body_error = status.error();
  }
  return reply;
}

std::expected<Response, std::string> request(const std::string& url,
                                             const RequestOptions& options) {
  auto reply = TRY(fetch(url, options));
  // The part received is dropped, so a caller gets a whole body or an error. A 404 is no error
  // here and comes back with an empty body.
  if (reply.body_error) return std::unexpected(std::move(*reply.body_error));
  return Response{reply.status, std::move(reply.body)};
}

const char* reason_phrase(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return nullptr;
  }
}

std::string status_text(long status) {
  // A status missing from the table, such as 306, becomes "306 <unknown status code>".
  const char* reason = reason_phrase(status);
  return reason ? fmt::format("{} {}", status, reason)
                : fmt::format("{} <unknown status code>", status);
}

std::string encode_path_segment(std::string_view text) {
  // Of the punctuation only _ and - stay as they are, so "a/b" becomes "a%2Fb" and ".." becomes
  // "%2E%2E".
  return base::text::percent_encode(text, "_-");
}

}  // namespace kv_launcher_lib::base::http
