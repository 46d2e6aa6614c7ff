/*
 * Reads game-services replies from parsed JSON into records, and turns sessions back into JSON for
 * the page. Each reader fetches its record's members through record_members and checks them one by
 * one; TRY hands the first error up, so one bad element fails the whole reply. The catalogue
 * supplies the title ids and session keys, and its ids also decide which player counts are kept.
 */
#include "kv_api_client/records.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "base/json/read.hpp"
#include "base/json/write.hpp"
#include "base/try.hpp"
#include "catalogue/title_info.hpp"

namespace kv_launcher_lib::kv_api_client {
namespace {

namespace json = base::json;

constexpr std::uint64_t U32_MAX = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();

std::expected<std::uint32_t, std::string> read_u32(const json::Member& v, std::string_view key) {
  // The cast loses nothing because U32_MAX is the limit handed to read_unsigned.
  return static_cast<std::uint32_t>(TRY(base::json::read_unsigned(v, key, U32_MAX, "u32")));
}

std::expected<std::pair<std::uint32_t, std::uint32_t>, std::string> read_title_stat(
    const json::Node& j) {
  // The members come back in the order of KEYS, so m[0] is the id; reordering the names means
  // changing the indexes below.
  static constexpr std::array<std::string_view, 2> KEYS = {"id", "num_of_players"};
  auto m = TRY(base::json::record_members(j, KEYS, "TitleOnlineStat"));
  auto id = TRY(read_u32(m[0], "id"));
  auto players = TRY(read_u32(m[1], "num_of_players"));
  return std::pair{id, players};
}

// An id is a non-negative integer (kept as its digits) or any string.
std::expected<std::string, std::string> read_session_id(const json::Member& v) {
  if (!v) return std::unexpected(base::json::missing_field("id"));
  // A string id passes unchanged, even an empty one. The number 42 becomes "42", after which it
  // cannot be told from the string "42".
  if (v->is_string()) return v->text();
  if (v->is_number_integer())
    return std::to_string(TRY(base::json::read_unsigned(v, "id", U64_MAX, "SessionId")));
  return std::unexpected(base::json::invalid_type(*v, "SessionId"));
}

std::expected<GameSession, std::string> read_session(const json::Node& j) {
  static constexpr std::array<std::string_view, 5> KEYS = {"id", "game_type", "max_players",
                                                           "players", "extra_data"};
  auto m = TRY(base::json::record_members(j, KEYS, "GameSession"));
  GameSession s;
  s.id = TRY(read_session_id(m[0]));
  s.game_type = TRY(read_u32(m[1], "game_type"));
  s.max_players = TRY(read_u32(m[2], "max_players"));
  s.players = TRY(read_u32(m[3], "players"));
  // Handed on to the page exactly as received, as its text: it may be as
  // large as the reply, and nothing here reads it.
  if (m[4]) s.extra_data = std::string(m[4]->raw());
  return s;
}

}  // namespace

std::uint32_t online_title_id(catalogue::KnownTitle title) {
  return catalogue::title_info(title).online_title_id;
}

std::optional<std::string_view> sessions_key(catalogue::KnownTitle title) {
  const std::string_view key = catalogue::title_info(title).sessions_key;
  // An empty key in the catalogue marks a title without a session list.
  if (key.empty()) return std::nullopt;
  return key;
}

std::expected<PlayerCounts, std::string> read_player_counts(const json::Node& reply) {
  if (!reply.is_array()) return std::unexpected(base::json::invalid_type(reply, "a sequence"));
  PlayerCounts counts;
  for (const auto& element : reply.elements()) {
    // The element is read before its id is looked up, so a malformed entry fails the reply even
    // for a title that would be dropped.
    auto [id, players] = TRY(read_title_stat(element));
    // Only the catalogue's titles are ever asked for; a reply may list a
    // million other ids, each a node of the table.
    const bool listed = std::ranges::any_of(
        catalogue::TITLES, [id](const catalogue::TitleInfo& t) { return t.online_title_id == id; });
    if (listed) counts.insert_or_assign(id, players);
  }
  return counts;
}

std::expected<SessionList, std::string> read_sessions_reply(const json::Node& reply,
                                                            std::size_t keep) {
  static constexpr std::array<std::string_view, 2> KEYS = {"amount", "data"};
  // The amount must read as an unsigned number, but its value is dropped: the total is counted
  // from the elements.
  auto m = TRY(base::json::record_members(reply, KEYS, "SessionsResponse"));
  (void)TRY(base::json::read_unsigned(m[0], "amount", U64_MAX, "u64"));
  const auto& data = m[1];
  if (!data) return std::unexpected(base::json::missing_field("data"));
  if (!data->is_array()) return std::unexpected(base::json::invalid_type(*data, "a sequence"));
  SessionList list;
  for (const auto& element : data->elements()) {
    auto session = TRY(read_session(element));
    // The total rises for each session, kept or not. With keep 2 and three elements the tests are
    // 0 < 2, 1 < 2 and 2 < 2, so two are kept and the total is 3.
    if (list.total++ < keep) list.sessions.push_back(std::move(session));
  }
  return list;
}

nlohmann::ordered_json to_json(GameSession&& session) {
  nlohmann::ordered_json j;
  // An ordered_json object keeps insertion order, so the order of these assignments is the order
  // the page receives.
  j["id"] = std::move(session.id);
  j["game_type"] = session.game_type;
  j["max_players"] = session.max_players;
  j["players"] = session.players;
  j["extra_data"] = base::json::written(std::move(session.extra_data));
  return j;
}

nlohmann::ordered_json to_json(std::vector<GameSession>&& sessions) {
  nlohmann::ordered_json arr = nlohmann::ordered_json::array();
  arr.get_ref<nlohmann::ordered_json::array_t&>().reserve(sessions.size());
  for (auto& s : sessions) arr.push_back(to_json(std::move(s)));
  // The loop leaves moved-from sessions behind; clearing gives the caller an empty list instead.
  sessions.clear();
  return arr;
}

}  // namespace kv_launcher_lib::kv_api_client
