#include "launcher_api_client/records.hpp"

#include <array>

#include "base/json/read.hpp"
#include "base/try.hpp"

namespace kv_launcher_lib::launcher_api_client {
namespace {

namespace json = base::json;

std::expected<ContentEntry, std::string> read_entry(const json::Node& j) {
  if (!j.is_object()) return std::unexpected(json::invalid_type(j, "struct ContentEntry"));
  static constexpr std::array<std::string_view, 2> KEYS = {"id", "data"};
  const auto m = TRY(json::object_members(j, KEYS));
  ContentEntry entry;
  entry.id = TRY(json::required_u64(m[0], "id"));
  const auto& data = m[1];
  if (!data) return std::unexpected(json::missing_field("data"));
  if (!data->is_object()) return std::unexpected(json::invalid_type(*data, "a map"));
  for (const auto& [language, block] : data->members()) {
    if (!block.is_object())
      return std::unexpected(json::invalid_type(block, "struct LocalizedContentBlock"));
    auto title = TRY(json::required_text(block.member("title"), "title"));
    auto body = TRY(json::required_text(block.member("body"), "body"));
    entry.data[language] = LocalizedContentBlock{std::move(title), std::move(body)};
  }
  return entry;
}

}  // namespace

nlohmann::ordered_json to_json(const ContentEntry& entry) {
  nlohmann::ordered_json j;
  j["id"] = entry.id;
  nlohmann::ordered_json data = nlohmann::ordered_json::object();
  for (const auto& [lang, block] : entry.data) {
    nlohmann::ordered_json b;
    b["title"] = block.title;
    b["body"] = block.body;
    data[lang] = b;
  }
  j["data"] = data;
  return j;
}

nlohmann::ordered_json to_json(const std::vector<ContentEntry>& entries) {
  nlohmann::ordered_json arr = nlohmann::ordered_json::array();
  for (const auto& e : entries) arr.push_back(to_json(e));
  return arr;
}

std::expected<std::vector<ContentEntry>, std::string> read_content_entries(const json::Node& j) {
  if (!j.is_array()) return std::unexpected(json::invalid_type(j, "a sequence"));
  std::vector<ContentEntry> out;
  for (const auto& e : j.elements()) out.push_back(TRY(read_entry(e)));
  return out;
}

}  // namespace kv_launcher_lib::launcher_api_client
