#pragma once
// Records of the update service: the reply envelope and the news items.
#include <array>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "base/json/read.hpp"
#include "base/try.hpp"

namespace kv_launcher_lib::launcher_api_client {

// Reads a news list (a JSON array of `ContentEntry`: `id`, and `data` mapping
// each language to its `LocalizedContentBlock` of `title` and `body`) straight
// into the form kept in the cache and answered to the page: compact JSON, each
// entry `id` then `data`, its languages ordered by name (a language named
// twice keeps its last block), each block `title` then `body`, other members
// dropped. No record is kept per entry: a list of many small entries would
// cost several times its text. `text_size`, the size of the text that `j`
// stands in, bounds what is written. Errors carry the reader's message.
[[nodiscard]] std::expected<std::string, std::string> read_content_entries(
    const base::json::Node& j, std::size_t text_size);

template <typename T>
struct ApiResponse {
  bool error = false;
  std::optional<std::string> msg;
  T data;
};

// Reads the envelope {"error": bool, "msg": text|null, "data": payload}; members
// in any order, unknown members skipped. `read_data` reads the payload.
template <typename T>
[[nodiscard]] std::expected<ApiResponse<T>, std::string> read_api_response(
    const base::json::Node& j,
    const std::function<std::expected<T, std::string>(const base::json::Node&)>& read_data) {
  if (!j.is_object()) return std::unexpected(base::json::invalid_type(j, "struct ApiResponse"));
  static constexpr std::array<std::string_view, 3> KEYS = {"data", "error", "msg"};
  const auto m = TRY(base::json::object_members(j, KEYS));
  if (!m[0]) return std::unexpected(base::json::missing_field("data"));
  ApiResponse<T> r;
  r.error = TRY(base::json::required_bool(m[1], "error"));
  r.msg = TRY(base::json::optional_text(m[2]));
  r.data = TRY(read_data(*m[0]));
  return r;
}

}  // namespace kv_launcher_lib::launcher_api_client
