#include "base/http/browse.hpp"

#include <chrono>

#include "base/http/client.hpp"

namespace kv_launcher_lib::base::http {

std::expected<long, std::string> browse(const std::string& url) {
  RequestOptions options;
  options.headers = {{"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"}};
  // A visit can sit on a slow page, but a dead peer must not hold the caller's thread forever.
  options.connect_timeout = std::chrono::seconds(10);
  options.low_speed_timeout = std::chrono::seconds(30);
  StreamHandlers handlers;
  handlers.on_data = [](const char*, std::size_t) { return true; };
  return stream(url, options, handlers);
}

}  // namespace kv_launcher_lib::base::http
