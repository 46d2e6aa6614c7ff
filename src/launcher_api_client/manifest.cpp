/*
 * Reads manifest records from checked JSON nodes; the first member that doesn't read ends the
 * record with its error.
 */
#include "launcher_api_client/manifest.hpp"

#include <array>

#include "base/try.hpp"

namespace kv_launcher_lib::launcher_api_client {

namespace json = base::json;

std::expected<UpdateData, std::string> read_update_data(const json::Node& j) {
  // The position in KEYS is the index into `m` below and the value order of the array form, so a
  // change here must be matched in both.
  static constexpr std::array<std::string_view, 5> KEYS = {"version", "update_url", "sha256",
                                                           "size", "release_date"};
  const auto m = TRY(json::record_members(j, KEYS, "UpdateData"));
  UpdateData d;
  d.version = TRY(json::required_text(m[0], "version"));
  d.update_url = TRY(json::required_text(m[1], "update_url"));
  d.sha256 = TRY(json::required_text(m[2], "sha256"));
  // The one member of this record that may be absent; the four texts are required.
  d.size = TRY(json::optional_u64(m[3]));
  d.release_date = TRY(json::required_text(m[4], "release_date"));
  return d;
}

std::expected<GameEntry, std::string> read_game_entry(const json::Node& j) {
  static constexpr std::array<std::string_view, 4> KEYS = {"key", "icon_url", "banner_url",
                                                           "update_data"};
  const auto m = TRY(json::record_members(j, KEYS, "GameEntry"));
  GameEntry e;
  e.key = TRY(json::required_text(m[0], "key"));
  e.icon_url = TRY(json::optional_text(m[1]));
  e.banner_url = TRY(json::optional_text(m[2]));
  // A missing or null member leaves update_data empty, but one that is present and malformed fails
  // the whole entry.
  if (m[3] && !m[3]->is_null()) e.update_data = TRY(read_update_data(*m[3]));
  return e;
}

}  // namespace kv_launcher_lib::launcher_api_client
