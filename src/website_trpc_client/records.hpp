#pragma once
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace kv_launcher_lib::website_trpc_client {

// The signed-in website user.
struct LauncherUser {
  std::string id;
  std::optional<std::string> email;
  std::optional<std::string> username;
  bool operator==(const LauncherUser&) const = default;
};

// {"id":..,"email":..,"username":..}, absent values as null.
nlohmann::ordered_json to_json(const LauncherUser& user);
// Throws nlohmann::json::exception with the reader's message on a bad shape.
LauncherUser user_from_json(const nlohmann::json& j);

}  // namespace kv_launcher_lib::website_trpc_client
