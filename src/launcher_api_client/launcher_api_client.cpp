#include "launcher_api_client/launcher_api_client.hpp"

#include <fmt/format.h>

#include "base/http/client.hpp"
#include "base/json/read.hpp"

namespace kv_launcher_lib::launcher_api_client {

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

std::expected<std::vector<GameEntry>, LauncherApiError> read_manifest_reply(const std::string& body) {
  auto request_error = [](const std::string& why) {
    return std::unexpected(LauncherApiError{LauncherApiError::Kind::Request, "error decoding response body: " + why});
  };
  auto parsed = base::json::parse(body);
  if (!parsed) return request_error(parsed.error());
  std::function<std::expected<std::vector<GameEntry>, std::string>(const nlohmann::json&)> read_list =
      [](const nlohmann::json& data) -> std::expected<std::vector<GameEntry>, std::string> {
    if (!data.is_array()) return std::unexpected(base::json::invalid_type(data, "a sequence"));
    std::vector<GameEntry> entries;
    for (const auto& item : data) {
      auto entry = read_game_entry(item);
      if (!entry) return std::unexpected(entry.error());
      entries.push_back(std::move(*entry));
    }
    return entries;
  };
  auto reply = read_api_response(*parsed, read_list);
  if (!reply) return request_error(reply.error());
  if (reply->error) {
    return std::unexpected(LauncherApiError{LauncherApiError::Kind::Api, reply->msg.value_or("Unknown error")});
  }
  return std::move(reply->data);
}

std::expected<std::vector<GameEntry>, LauncherApiError> LauncherApiClient::fetch_launcher_manifest() const {
  base::http::RequestOptions options;
  // A slow but working service must still bring the launcher online: bound the
  // connection and a stall, never the whole transfer.
  options.connect_timeout = manifest_timeout;
  options.low_speed_timeout = manifest_timeout;
  auto response = base::http::request(base_url + "/manifest", options);
  if (!response) return std::unexpected(LauncherApiError{LauncherApiError::Kind::Request, response.error()});
  if (response->status < 200 || response->status > 299) {
    return std::unexpected(LauncherApiError{LauncherApiError::Kind::Http, base::http::status_text(response->status)});
  }
  return read_manifest_reply(response->body);
}

}  // namespace kv_launcher_lib::launcher_api_client
