#pragma once
// Records of the game-services API: player counts per title and open sessions,
// with the title ids and session keys the API knows the games by.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json/read.hpp"
#include "catalogue/known_title.hpp"

namespace kv_launcher_lib::kv_api_client {

// Title id -> players online, for the catalogue's titles.
using PlayerCounts = std::map<std::uint32_t, std::uint32_t>;

struct GameSession {
  std::string id;  // a numeric id arrives as its decimal digits
  std::uint32_t game_type = 0;
  std::uint32_t max_players = 0;
  std::uint32_t players = 0;
  std::string extra_data = "null";  // its JSON text as received; null when absent
};

// The sessions a reply listed, of which only the first are kept: every one is
// read, so one that does not read still fails the whole reply.
struct SessionList {
  std::vector<GameSession> sessions;  // in the order listed
  std::size_t total = 0;              // how many the reply listed
};

std::uint32_t online_title_id(catalogue::KnownTitle title);
// Only four titles list their sessions.
std::optional<std::string_view> sessions_key(catalogue::KnownTitle title);

// Readers of the API's replies; errors are the reader's message. For an id
// listed twice the last element wins. `keep`: how many sessions to keep.
[[nodiscard]] std::expected<PlayerCounts, std::string> read_player_counts(
    const base::json::Node& reply);
[[nodiscard]] std::expected<SessionList, std::string> read_sessions_reply(
    const base::json::Node& reply, std::size_t keep = SIZE_MAX);

// The page's form: id, game_type, max_players, players, extra_data, in that
// order; the extra data goes out as the text it came as (base::json::write).
nlohmann::ordered_json to_json(GameSession&& session);
nlohmann::ordered_json to_json(std::vector<GameSession>&& sessions);

}  // namespace kv_launcher_lib::kv_api_client
