#include "launcher_api_client/records.hpp"

#include <array>

#include "base/json/read.hpp"
#include "base/json/write.hpp"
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

// Written straight from the records: a value per entry and block would hold a
// second copy of every text, and a list of many small entries costs several
// times its text as values.
std::string write_content_entries(const std::vector<ContentEntry>& entries) {
  std::size_t size = 2;
  for (const auto& entry : entries) {
    size += 40;
    for (const auto& [language, block] : entry.data)
      size += 30 + language.size() + block.title.size() + block.body.size();
  }
  std::string out;
  out.reserve(size);
  out.push_back('[');
  for (const auto& entry : entries) {
    if (out.size() > 1) out.push_back(',');
    out += R"({"id":)";
    out += std::to_string(entry.id);
    out += R"(,"data":{)";
    bool first = true;
    for (const auto& [language, block] : entry.data) {
      if (!first) out.push_back(',');
      first = false;
      json::write_text(out, language);
      out += R"(:{"title":)";
      json::write_text(out, block.title);
      out += R"(,"body":)";
      json::write_text(out, block.body);
      out.push_back('}');
    }
    out += "}}";
  }
  out.push_back(']');
  return out;
}

std::expected<std::vector<ContentEntry>, std::string> read_content_entries(const json::Node& j) {
  if (!j.is_array()) return std::unexpected(json::invalid_type(j, "a sequence"));
  std::vector<ContentEntry> out;
  for (const auto& e : j.elements()) out.push_back(TRY(read_entry(e)));
  return out;
}

}  // namespace kv_launcher_lib::launcher_api_client
