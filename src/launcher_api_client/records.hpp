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
    const nlohmann::json& j, const std::function<std::expected<T, std::string>(const nlohmann::json&)>& read_data);

}  // namespace kv_launcher_lib::launcher_api_client
