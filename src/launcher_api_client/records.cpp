#include "launcher_api_client/records.hpp"

#include "base/json/read.hpp"

namespace kv_launcher_lib::launcher_api_client {
namespace {

std::expected<std::string, std::string> required_text(const nlohmann::json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end()) return std::unexpected(base::json::missing_field(key));
  if (!it->is_string()) return std::unexpected(base::json::invalid_type(*it, "a string"));
  return it->get<std::string>();
}

std::expected<ContentEntry, std::string> read_entry(const nlohmann::json& j) {
  if (!j.is_object()) return std::unexpected(base::json::invalid_type(j, "struct ContentEntry"));
  ContentEntry entry;
  if (auto dup = base::json::duplicated_member(j, {"id", "data"})) {
    return std::unexpected(base::json::duplicate_field(*dup));
  }
  auto id_member = j.find("id");
  auto id = base::json::read_unsigned(id_member == j.end() ? nullptr : &*id_member, "id", UINT64_MAX, "u64");
  if (!id) return std::unexpected(id.error());
  entry.id = *id;
  auto data = j.find("data");
  if (data == j.end()) return std::unexpected(base::json::missing_field("data"));
  if (!data->is_object()) return std::unexpected(base::json::invalid_type(*data, "a map"));
  for (auto it = data->begin(); it != data->end(); ++it) {
    if (it.key() == base::json::DUPLICATES_MEMBER) continue;
    if (!it->is_object()) return std::unexpected(base::json::invalid_type(*it, "struct LocalizedContentBlock"));
    auto title = required_text(*it, "title");
    if (!title) return std::unexpected(title.error());
    auto body = required_text(*it, "body");
    if (!body) return std::unexpected(body.error());
    entry.data[it.key()] = LocalizedContentBlock{*title, *body};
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

std::expected<std::vector<ContentEntry>, std::string> read_content_entries(const nlohmann::json& j) {
  if (!j.is_array()) return std::unexpected(base::json::invalid_type(j, "a sequence"));
  std::vector<ContentEntry> out;
  for (const auto& e : j) {
    auto entry = read_entry(e);
    if (!entry) return std::unexpected(entry.error());
    out.push_back(std::move(*entry));
  }
  return out;
}

}  // namespace kv_launcher_lib::launcher_api_client
