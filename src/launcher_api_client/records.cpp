#include "launcher_api_client/records.hpp"

#include <array>
#include <cstdint>

#include "base/json/read.hpp"
#include "base/json/write.hpp"
#include "base/try.hpp"

namespace kv_launcher_lib::launcher_api_client {
namespace {

namespace json = base::json;

// A text without escapes goes out as it stands, which is how it would be
// written (the checked text holds valid UTF-8 and no bare control character),
// so a title of megabytes is not copied once more on the way.
std::expected<void, std::string> write_text_member(std::string& out, const json::Member& v,
                                                   std::string_view key) {
  if (v && v->is_string() && v->raw().find('\\') == std::string_view::npos) {
    out += v->raw();
  } else {
    json::write_text(out, TRY(json::required_text(v, key)));
  }
  return {};
}

std::expected<void, std::string> write_entry(std::string& out, const json::Node& j) {
  if (!j.is_object()) return std::unexpected(json::invalid_type(j, "struct ContentEntry"));
  static constexpr std::array<std::string_view, 2> KEYS = {"id", "data"};
  const auto m = TRY(json::object_members(j, KEYS));
  const std::uint64_t id = TRY(json::required_u64(m[0], "id"));
  const auto& data = m[1];
  if (!data) return std::unexpected(json::missing_field("data"));
  if (!data->is_object()) return std::unexpected(json::invalid_type(*data, "a map"));
  out += R"({"id":)";
  out += std::to_string(id);
  out += R"(,"data":{)";
  bool first = true;
  for (const auto& [language, block] : data->members()) {
    if (!block.is_object())
      return std::unexpected(json::invalid_type(block, "struct LocalizedContentBlock"));
    if (!first) out.push_back(',');
    first = false;
    json::write_text(out, language);
    out += R"(:{"title":)";
    TRY(write_text_member(out, block.member("title"), "title"));
    out += R"(,"body":)";
    TRY(write_text_member(out, block.member("body"), "body"));
    out.push_back('}');
  }
  out += "}}";
  return {};
}

}  // namespace

std::expected<std::string, std::string> read_content_entries(const json::Node& j) {
  if (!j.is_array()) return std::unexpected(json::invalid_type(j, "a sequence"));
  std::string out = "[";
  // The form written is never longer than the text read: escapes only get
  // shorter, and white space and other members go.
  out.reserve(j.raw().size() + 2);
  for (const auto& entry : j.elements()) {
    if (out.size() > 1) out.push_back(',');
    TRY(write_entry(out, entry));
  }
  out.push_back(']');
  return out;
}

}  // namespace kv_launcher_lib::launcher_api_client
