#include "launcher_api_client/records.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/json/read.hpp"
#include "base/json/write.hpp"
#include "base/try.hpp"

namespace kv_launcher_lib::launcher_api_client {
namespace {

namespace json = base::json;

std::expected<void, std::string> write_text_member(std::string& out, const json::Member& v,
                                                   std::string_view key) {
  if (v && v->is_string()) {
    json::write_checked_string(out, v->raw());
  } else {
    json::write_text(out, TRY(json::required_text(v, key)));
  }
  return {};
}

// One language's block, its name as it stands in the text between its quotes.
std::expected<void, std::string> write_block(std::string& out, std::string_view language,
                                             const json::Node& block, bool first) {
  if (!block.is_object())
    return std::unexpected(json::invalid_type(block, "struct LocalizedContentBlock"));
  if (!first) out.push_back(',');
  json::write_checked_string(out, std::string_view(language.data() - 1, language.size() + 2));
  // Both in one pass over the block; of a name given twice, the last value.
  static constexpr std::array<std::string_view, 2> TEXTS = {"title", "body"};
  const auto texts = block.members_named(TEXTS);
  out += R"(:{"title":)";
  TRY(write_text_member(out, texts[0], "title"));
  out += R"(,"body":)";
  TRY(write_text_member(out, texts[1], "body"));
  out.push_back('}');
  return {};
}

// Every language of `data` (a map), by name, through the node steps: slower
// than the walk in write_entry, but it finds the first failing block in the
// order they are written.
std::expected<void, std::string> write_languages(std::string& out, const json::Node& data) {
  bool first = true;
  std::expected<void, std::string> written;
  data.each_member_by_name([&](std::string_view language, const json::Node& block) {
    written = write_block(out, language, block, first);
    first = false;
    return written.has_value();
  });
  return written;
}

// A language of an entry as the walk found it: its name between its quotes,
// and its block's title and body as they stand, where that block was an
// object whose last title and body were strings (empty views where not).
struct Language {
  std::string_view name;
  std::string_view title;
  std::string_view body;

  bool written_as_read() const { return title.data() != nullptr && body.data() != nullptr; }
};

// The cursor at a map of languages: each one, in text order, the cursor then past the map.
void read_languages(json::Cursor& at, std::vector<Language>& languages) {
  languages.clear();
  at.enter();
  while (const auto name = at.next_member()) {
    Language language{*name, {}, {}};
    if (at.value().is_object()) {
      at.enter();
      while (const auto member = at.next_member()) {
        std::string_view* text = json::name_is(*member, "title")  ? &language.title
                                 : json::name_is(*member, "body") ? &language.body
                                                                  : nullptr;
        if (text != nullptr && at.value().is_string()) {
          *text = at.string();
          continue;
        }
        if (text != nullptr) *text = {};
        at.skip();
      }
    } else {
      at.skip();
    }
    languages.push_back(language);
  }
}

// What one entry's walk keeps from one to the next, so that a list of many
// small entries takes no memory per entry.
struct EntryWalk {
  std::vector<Language> languages;
  std::vector<std::size_t> order;
};

// The cursor at an entry: writes it, the cursor then past it. The entry is
// walked once; its failures are told in the order the records' rules check
// them (a repeated member, then `id`, then `data`, then the languages by name).
std::expected<void, std::string> write_entry(std::string& out, json::Cursor& at, EntryWalk& walk) {
  const json::Node entry = at.value();
  if (!entry.is_object()) return std::unexpected(json::invalid_type(entry, "struct ContentEntry"));
  const bool refuse = entry.refuses_repeats();
  std::optional<json::Node> id;
  std::optional<json::Node> data;
  at.enter();
  while (const auto name = at.next_member()) {
    if (json::name_is(*name, "id")) {
      if (refuse && id) return std::unexpected(json::duplicate_field("id"));
      id = at.value();
      at.skip();
    } else if (json::name_is(*name, "data")) {
      if (refuse && data) return std::unexpected(json::duplicate_field("data"));
      data = at.value();
      if (data->is_object()) {
        read_languages(at, walk.languages);
      } else {
        at.skip();
      }
    } else {
      at.skip();
    }
  }
  const std::uint64_t number = TRY(json::required_u64(id, "id"));
  if (!data) return std::unexpected(json::missing_field("data"));
  if (!data->is_object()) return std::unexpected(json::invalid_type(*data, "a map"));
  const auto& languages = walk.languages;
  json::by_name(
      languages.size(), [&](std::size_t i) { return languages[i].name; }, walk.order);
  out += R"({"id":)";
  out += std::to_string(number);
  out += R"(,"data":{)";
  if (!std::all_of(walk.order.begin(), walk.order.end(),
                   [&](std::size_t i) { return languages[i].written_as_read(); })) {
    // A block that fails: told as the node steps tell it.
    TRY(write_languages(out, *data));
  } else {
    bool first = true;
    for (const std::size_t i : walk.order) {
      const Language& language = languages[i];
      if (!first) out.push_back(',');
      first = false;
      json::write_checked_string(
          out, std::string_view(language.name.data() - 1, language.name.size() + 2));
      out += R"(:{"title":)";
      json::write_checked_string(out, language.title);
      out += R"(,"body":)";
      json::write_checked_string(out, language.body);
      out.push_back('}');
    }
  }
  out += "}}";
  return {};
}

}  // namespace

std::expected<std::string, std::string> read_content_entries(const json::Node& j,
                                                             std::size_t text_size) {
  if (!j.is_array()) return std::unexpected(json::invalid_type(j, "a sequence"));
  std::string out = "[";
  // The form written is never longer than the text read: escapes only get
  // shorter, and white space and other members go.
  out.reserve(text_size + 2);
  EntryWalk walk;
  json::Cursor at(j);
  at.enter();
  while (at.next_element()) {
    if (out.size() > 1) out.push_back(',');
    TRY(write_entry(out, at, walk));
  }
  out.push_back(']');
  return out;
}

}  // namespace kv_launcher_lib::launcher_api_client
