#pragma once
// Records of the update service: the reply envelope and the news items.
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json/read.hpp"

namespace kv_launcher_lib::launcher_api_client {

struct LocalizedContentBlock {
  std::string title;
  std::string body;
  bool operator==(const LocalizedContentBlock&) const = default;
};

struct ContentEntry {
  std::uint64_t id = 0;
  std::map<std::string, LocalizedContentBlock> data;
  bool operator==(const ContentEntry&) const = default;
};

nlohmann::ordered_json to_json(const ContentEntry& entry);
nlohmann::ordered_json to_json(const std::vector<ContentEntry>& entries);
// Errors carry the reader's message.
std::expected<std::vector<ContentEntry>, std::string> read_content_entries(const nlohmann::json& j);

template <typename T>
struct ApiResponse {
  bool error = false;
  std::optional<std::string> msg;
  T data;
};

// Reads the envelope {"error": bool, "msg": text|null, "data": payload}; members
// in any order, unknown members skipped. `read_data` reads the payload.
template <typename T>
std::expected<ApiResponse<T>, std::string> read_api_response(
    const nlohmann::json& j, const std::function<std::expected<T, std::string>(const nlohmann::json&)>& read_data) {
  if (!j.is_object()) return std::unexpected(base::json::invalid_type(j, "struct ApiResponse"));
  if (auto dup = base::json::duplicated_member(j, {"data", "error", "msg"})) {
    return std::unexpected(base::json::duplicate_field(*dup));
  }
  ApiResponse<T> r;
  auto data = j.find("data");
  if (data == j.end()) return std::unexpected(base::json::missing_field("data"));
  auto error = j.find("error");
  if (error == j.end()) return std::unexpected(base::json::missing_field("error"));
  if (!error->is_boolean()) return std::unexpected(base::json::invalid_type(*error, "a boolean"));
  r.error = error->get<bool>();
  if (auto msg = j.find("msg"); msg != j.end() && !msg->is_null()) {
    if (!msg->is_string()) return std::unexpected(base::json::invalid_type(*msg, "a string"));
    r.msg = msg->get<std::string>();
  }
  auto payload = read_data(*data);
  if (!payload) return std::unexpected(payload.error());
  r.data = std::move(*payload);
  return r;
}

}  // namespace kv_launcher_lib::launcher_api_client
