#include "base/http/client.hpp"

#include <mutex>

#include <curl/curl.h>
#include <fmt/format.h>

namespace kv_launcher_lib::base::http {
namespace {

struct Transfer {
  const StreamHandlers* handlers;
  CURL* curl;
  bool responded = false;
  bool skip_body = false;
  bool aborted_by_handler = false;
};

void ensure_global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void respond(Transfer& t) {
  if (t.responded) return;
  t.responded = true;
  long status = 0;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
  curl_off_t len = -1;
  curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len);
  std::optional<std::uint64_t> length;
  if (len >= 0) length = static_cast<std::uint64_t>(len);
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

}  // namespace

std::expected<long, std::string> stream(const std::string& url, const RequestOptions& options,
                                        const StreamHandlers& handlers) {
  ensure_global_init();
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return std::unexpected("could not create an HTTP handle");
  Transfer t{&handlers, curl};
  char error_buffer[CURL_ERROR_SIZE] = {0};
  curl_slist* header_list = nullptr;
  for (const auto& [k, v] : options.headers) {
    header_list = curl_slist_append(header_list, (k + ": " + v).c_str());
  }
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, options.follow_redirects ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "kv-launcher/1.0.4");
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  if (header_list != nullptr) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list);
  if (options.method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
  } else if (options.method != "GET") {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, options.method.c_str());
  }
  if (options.body) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(options.body->size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, options.body->data());
  }
  if (options.timeout.count() > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
  if (options.connect_timeout.count() > 0) {
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
  }
  if (options.low_speed_timeout.count() > 0) {
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME,
                     std::max(1L, static_cast<long>(options.low_speed_timeout.count() / 1000)));
  }
  CURLcode rc = curl_easy_perform(curl);
  if (rc == CURLE_OK) respond(t);  // an empty body still has a status
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  std::string message = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(rc);
  curl_slist_free_all(header_list);
  curl_easy_cleanup(curl);
  if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && t.skip_body && !t.aborted_by_handler)) return status;
  if (t.aborted_by_handler) return std::unexpected(std::string("transfer aborted"));
  return std::unexpected(fmt::format("error sending request for url ({}): {}", url, message));
}

std::expected<Response, std::string> request(const std::string& url, const RequestOptions& options) {
  Response response;
  StreamHandlers handlers;
  handlers.on_response = [&](long status, std::optional<std::uint64_t>) {
    response.status = status;
    return status >= 200 && status <= 299;
  };
  handlers.on_data = [&](const char* data, std::size_t size) {
    response.body.append(data, size);
    return true;
  };
  auto status = stream(url, options, handlers);
  if (!status) return std::unexpected(status.error());
  response.status = *status;
  return response;
}

std::string status_text(long status) {
  const char* reason = nullptr;
  switch (status) {
    case 100: reason = "Continue"; break;
    case 101: reason = "Switching Protocols"; break;
    case 200: reason = "OK"; break;
    case 201: reason = "Created"; break;
    case 202: reason = "Accepted"; break;
    case 204: reason = "No Content"; break;
    case 206: reason = "Partial Content"; break;
    case 301: reason = "Moved Permanently"; break;
    case 302: reason = "Found"; break;
    case 303: reason = "See Other"; break;
    case 304: reason = "Not Modified"; break;
    case 307: reason = "Temporary Redirect"; break;
    case 308: reason = "Permanent Redirect"; break;
    case 400: reason = "Bad Request"; break;
    case 401: reason = "Unauthorized"; break;
    case 403: reason = "Forbidden"; break;
    case 404: reason = "Not Found"; break;
    case 405: reason = "Method Not Allowed"; break;
    case 408: reason = "Request Timeout"; break;
    case 409: reason = "Conflict"; break;
    case 410: reason = "Gone"; break;
    case 413: reason = "Payload Too Large"; break;
    case 418: reason = "I'm a teapot"; break;
    case 422: reason = "Unprocessable Entity"; break;
    case 429: reason = "Too Many Requests"; break;
    case 500: reason = "Internal Server Error"; break;
    case 501: reason = "Not Implemented"; break;
    case 502: reason = "Bad Gateway"; break;
    case 503: reason = "Service Unavailable"; break;
    case 504: reason = "Gateway Timeout"; break;
    default: break;
  }
  return reason ? fmt::format("{} {}", status, reason) : fmt::format("{} <unknown status code>", status);
}

}  // namespace kv_launcher_lib::base::http
