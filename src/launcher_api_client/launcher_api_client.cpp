/*
 * Fetches the launcher manifest and the news lists and reports failures as LauncherApiError
 * values. Both go through get_body for the HTTP exchange and read_list_reply for the JSON check
 * and the envelope, with a list reader of their own plugged in. News differs in that its reading
 * step also runs under a process-wide lock.
 */
#include "launcher_api_client/launcher_api_client.hpp"

#include <fmt/format.h>

#include "base/http/client.hpp"
#include "base/json/read.hpp"
#include "base/text/excerpt.hpp"
#include "base/try.hpp"

namespace kv_launcher_lib::launcher_api_client {

// The prefix comes from the kind and the rest from `detail`, except for InvalidBaseUrl, which
// ignores `detail`.
std::string LauncherApiError::text() const {
  switch (kind) {
    case Kind::Request: return fmt::format("Request failed: {}", detail);
    case Kind::Parse: return fmt::format("Failed to parse response: {}", detail);
    case Kind::Http: return fmt::format("HTTP error: status {}", detail);
    case Kind::Api: return fmt::format("Unexpected API error: {}", detail);
    case Kind::InvalidBaseUrl: return "Invalid base URL";
  }
  return detail;
}

namespace {

template <typename T>
using ListReader = std::function<std::expected<T, std::string>(const base::json::Node&)>;

// Bad JSON, a wrong envelope and a wrong record all come back as Kind::Request, not Kind::Parse.
// Kind::Api is kept for a well-formed reply in which the service itself reports an error.
template <typename List>
std::expected<List, LauncherApiError> read_list_reply(const std::string& body,
                                                      ListReader<List> read_list) {
  auto request_error = [](const std::string& why) {
    return std::unexpected(
        LauncherApiError{LauncherApiError::Kind::Request, "error decoding response body: " + why});
  };
  auto parsed = base::json::check(body);
  if (!parsed) return request_error(parsed.error());
  auto reply = read_api_response(*parsed, read_list);
  if (!reply) return request_error(reply.error());
  // An error reply loses its data even if some was sent.
  if (reply->error) {
    return std::unexpected(
        LauncherApiError{LauncherApiError::Kind::Api,
                         reply->msg ? base::text::excerpt(*reply->msg) : "Unknown error"});
  }
  return std::move(reply->data);
}

// A GET whose body is read only for 2xx answers.
std::expected<std::string, LauncherApiError> get_body(const std::string& url,
                                                      const base::http::RequestOptions& options) {
  auto response = base::http::request(url, options);
  if (!response)
    return std::unexpected(LauncherApiError{LauncherApiError::Kind::Request, response.error()});
  // Both ends count as success: 200 and 299 pass, 199 and 300 become Http errors and their body is
  // dropped.
  if (response->status < 200 || response->status > 299) {
    return std::unexpected(
        LauncherApiError{LauncherApiError::Kind::Http, base::http::status_text(response->status)});
  }
  return std::move(response->body);
}

}  // namespace

std::expected<std::vector<GameEntry>, LauncherApiError> read_manifest_reply(const std::string& body,
                                                                            const KeepEntry& keep) {
  // A failing record names where it ends in the reply, as a JSON reader reports the failure's
  // position.
  return read_list_reply<std::vector<GameEntry>>(
      body,
      [&keep](const base::json::Node& data) -> std::expected<std::vector<GameEntry>, std::string> {
        if (!data.is_array()) {
          return std::unexpected(base::json::invalid_type(data, "a sequence") +
                                 base::json::position_suffix(data));
        }
        std::vector<GameEntry> entries;
        for (const auto& item : data.elements()) {
          auto entry = read_game_entry(item);
          if (!entry) return std::unexpected(entry.error() + base::json::position_suffix(item));
          // The test for an empty `keep` must come first, since calling an empty std::function
          // throws.
          if (!keep || keep(entry->key)) entries.push_back(std::move(*entry));
        }
        return entries;
      });
}

// The mutex is shared by the whole process and the returned lock frees it when destroyed. It isn't
// recursive, so a thread that holds the lock must not ask for it again.
std::unique_lock<std::mutex> read_news_alone() {
  static std::mutex reading;
  return std::unique_lock(reading);
}

std::expected<std::string, LauncherApiError> read_news_reply(const std::string& body) {
  return read_list_reply<std::string>(body, [&body](const base::json::Node& data) {
    return read_content_entries(data, body.size());
  });
}

std::expected<std::vector<GameEntry>, LauncherApiError> LauncherApiClient::fetch_launcher_manifest(
    const KeepEntry& keep) const {
  return read_manifest_reply(TRY(get_body(base_url + "/manifest", manifest_limits.options())),
                             keep);
}

std::expected<std::string, LauncherApiError> LauncherApiClient::fetch_news(
    const std::string& game_id) const {
  // Encoding keeps an id with a slash from adding a path level: `a/b` becomes `a%2Fb`.
  auto url = base_url + "/titles/" + base::http::encode_path_segment(game_id) + "/news";
  auto body = TRY(get_body(url, limits.options()));
  // Taken only after the download, so a slow request doesn't hold up other readers. Locals are
  // destroyed in reverse order, which would release this lock before `body` is freed; that is why
  // the text is dropped by hand below.
  auto alone = read_news_alone();
  auto news = read_news_reply(body);
  // The body goes before the next list is read.
  std::string().swap(body);
  return news;
}

}  // namespace kv_launcher_lib::launcher_api_client
