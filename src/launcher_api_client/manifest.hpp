#pragma once
// Records of the launcher manifest: one GameEntry per title, read only.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "base/json/read.hpp"

namespace kv_launcher_lib::launcher_api_client {

struct UpdateData {
  std::string version;
  std::string update_url;
  std::string sha256;
  std::optional<std::uint64_t> size;
  std::string release_date;
};

struct GameEntry {
  std::string key;
  std::optional<std::string> icon_url;
  std::optional<std::string> banner_url;
  std::optional<UpdateData> update_data;
};

// Reads the object form (members in any order, unknown ones ignored) or the
// array form (values in member order). Errors are the reader's message.
[[nodiscard]] std::expected<UpdateData, std::string> read_update_data(const base::json::Node& j);
[[nodiscard]] std::expected<GameEntry, std::string> read_game_entry(const base::json::Node& j);

}  // namespace kv_launcher_lib::launcher_api_client
