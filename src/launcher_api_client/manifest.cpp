#include "launcher_api_client/manifest.hpp"

#include <array>
#include <cmath>

#include <fmt/format.h>

#include "base/json/read.hpp"

namespace kv_launcher_lib::launcher_api_client {
namespace {

using base::json::invalid_type;
using base::json::optional_text;
using base::json::record_members;
using base::json::required_text;

std::expected<std::optional<std::uint64_t>, std::string> optional_u64(const nlohmann::json* v) {
  if (v == nullptr || v->is_null()) return std::optional<std::uint64_t>{};
  auto n = base::json::read_unsigned(v, "size", UINT64_MAX, "u64");
  if (!n) return std::unexpected(n.error());
  return std::optional<std::uint64_t>(*n);
}

}  // namespace

std::expected<UpdateData, std::string> read_update_data(const nlohmann::json& j) {
  static constexpr std::array<std::string_view, 5> KEYS = {"version", "update_url", "sha256", "size", "release_date"};
  auto m = base::json::record_members(j, KEYS, "UpdateData");
  if (!m) return std::unexpected(m.error());
  auto& s = *m;
  UpdateData d;
  auto version = required_text(s[0], "version");
  if (!version) return std::unexpected(version.error());
  auto url = required_text(s[1], "update_url");
  if (!url) return std::unexpected(url.error());
  auto sha = required_text(s[2], "sha256");
  if (!sha) return std::unexpected(sha.error());
  auto size = optional_u64(s[3]);
  if (!size) return std::unexpected(size.error());
  auto date = required_text(s[4], "release_date");
  if (!date) return std::unexpected(date.error());
  d.version = *version;
  d.update_url = *url;
  d.sha256 = *sha;
  d.size = *size;
  d.release_date = *date;
  return d;
}

std::expected<GameEntry, std::string> read_game_entry(const nlohmann::json& j) {
  static constexpr std::array<std::string_view, 4> KEYS = {"key", "icon_url", "banner_url", "update_data"};
  auto m = base::json::record_members(j, KEYS, "GameEntry");
  if (!m) return std::unexpected(m.error());
  auto& s = *m;
  GameEntry e;
  auto key = required_text(s[0], "key");
  if (!key) return std::unexpected(key.error());
  auto icon = optional_text(s[1]);
  if (!icon) return std::unexpected(icon.error());
  auto banner = optional_text(s[2]);
  if (!banner) return std::unexpected(banner.error());
  e.key = *key;
  e.icon_url = *icon;
  e.banner_url = *banner;
  if (s[3] != nullptr && !s[3]->is_null()) {
    auto update = read_update_data(*s[3]);
    if (!update) return std::unexpected(update.error());
    e.update_data = std::move(*update);
  }
  return e;
}

}  // namespace kv_launcher_lib::launcher_api_client
