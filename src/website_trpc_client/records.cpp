#include "website_trpc_client/records.hpp"

namespace kv_launcher_lib::website_trpc_client {
namespace {

std::optional<std::string> optional_text(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

nlohmann::ordered_json to_json(const LauncherUser& user) {
  nlohmann::ordered_json j;
  j["id"] = user.id;
  j["email"] = user.email ? nlohmann::ordered_json(*user.email) : nlohmann::ordered_json(nullptr);
  j["username"] = user.username ? nlohmann::ordered_json(*user.username) : nlohmann::ordered_json(nullptr);
  return j;
}

LauncherUser user_from_json(const nlohmann::json& j) {
  if (!j.is_object()) {
    throw nlohmann::json::type_error::create(302, "invalid type: expected struct LauncherUser, found " + std::string(j.type_name()), &j);
  }
  if (!j.contains("id")) throw nlohmann::json::out_of_range::create(403, "missing field `id`", &j);
  LauncherUser u;
  u.id = j.at("id").get<std::string>();
  u.email = optional_text(j, "email");
  u.username = optional_text(j, "username");
  return u;
}

}  // namespace kv_launcher_lib::website_trpc_client
