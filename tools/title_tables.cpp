// Writes what the page, the window tests and the script fakes know of the
// titles from the catalogue's table, so they never disagree:
//   kv-title-tables GAME_IDS_TS TITLES_JSON
// A file is rewritten only when its text changes, so the page is not rebuilt
// for nothing.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "catalogue/title_info.hpp"

namespace catalogue = kv_launcher_lib::catalogue;

namespace {

std::string js_bool(bool value) {
  return value ? "true" : "false";
}

// Slugs go into the text unescaped, first as quoted strings and then as bare property names, so a
// slug must also be a valid TypeScript identifier: one like "a-b" would pass in the list but break
// the object below.
std::string game_ids_ts() {
  std::string out =
      "// Generated at build time from the launcher's title table by kv-title-tables:\n"
      "// edit src/catalogue/title_info.hpp, not this file.\n\n"
      "export const GAME_IDS = [\n";
  for (const catalogue::TitleInfo& info : catalogue::TITLES) {
    out += "  \"" + std::string(info.slug) + "\",\n";
  }
  out +=
      "] as const;\n\nexport type GameId = (typeof GAME_IDS)[number];\n\n"
      "// What the page offers for a title beyond what every title has.\n"
      "export interface TitleFacts {\n"
      "  // The tools menu's \"Clear transprofile\".\n"
      "  transprofileTool: boolean;\n"
      "  // The tools menu's \"Clear customchar\".\n"
      "  customcharTool: boolean;\n"
      "}\n\n"
      "export const TITLE_FACTS: Readonly<Record<GameId, TitleFacts>> = {\n";
  // Record<GameId, ...> demands an entry for each id, which holds because both loops walk the same
  // table.
  for (const catalogue::TitleInfo& info : catalogue::TITLES) {
    out += "  " + std::string(info.slug) +
           ": { transprofileTool: " + js_bool(info.offers_transprofile()) +
           ", customcharTool: " + js_bool(info.offers_customchar()) + " },\n";
  }
  out += "};\n";
  return out;
}

std::string titles_json() {
  nlohmann::ordered_json titles = nlohmann::ordered_json::array();
  for (const catalogue::TitleInfo& info : catalogue::TITLES) {
    nlohmann::ordered_json t;
    t["slug"] = info.slug;
    t["name"] = info.display_name;
    t["online_title_id"] = info.online_title_id;
    // A title without a sessions key gets null rather than "". Both branches are wrapped because
    // the conditional needs one common type.
    t["sessions_key"] = info.sessions_key.empty() ? nlohmann::ordered_json(nullptr)
                                                  : nlohmann::ordered_json(info.sessions_key);
    t["transprofile_tool"] = info.offers_transprofile();
    t["customchar_tool"] = info.offers_customchar();
    titles.push_back(std::move(t));
  }
  nlohmann::ordered_json listed = nlohmann::ordered_json::array();
  for (catalogue::KnownTitle t : catalogue::LISTED_TITLES)
    listed.push_back(catalogue::title_slug(t));
  nlohmann::ordered_json all;
  all["titles"] = std::move(titles);
  all["listed"] = std::move(listed);
  return all.dump(2) + "\n";
}

// Returns true when the file already holds the text or was written in full. A file that can't be
// opened for reading, such as on the first run, goes straight to the write.
bool write_if_changed(const char* path, const std::string& text) {
  // Binary mode here and below keeps line ends untranslated, so the comparison is byte for byte.
  std::ifstream in(path, std::ios::binary);
  if (in) {
    std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (old == text) return true;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Closing flushes the buffer, so a late failure such as a full disk shows in the stream state
  // tested next.
  out.close();
  if (!out) std::fprintf(stderr, "kv-title-tables: cannot write %s\n", path);
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kv-title-tables GAME_IDS_TS TITLES_JSON\n");
    return 2;
  }
  bool ok = write_if_changed(argv[1], game_ids_ts());
  // The call stands left of && so that the second file is still written when the first one failed;
  // either failure makes the exit code 1.
  ok = write_if_changed(argv[2], titles_json()) && ok;
  return ok ? 0 : 1;
}
