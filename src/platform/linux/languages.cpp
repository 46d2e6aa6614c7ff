/*
 * Builds the user's language list from the locale variables, in order of preference. LANGUAGE
 * decides if it yields at least one name; otherwise the first non-empty variable of the other
 * three decides alone.
 */
#include "platform/languages.hpp"

#include <cstdlib>
#include <string_view>

namespace kv_launcher_lib::platform {
namespace {

// "de_DE.UTF-8@euro" -> "de_DE"; "C" and "POSIX" name no language.
std::string language_of(std::string_view v) {
  auto cut = v.find_first_of(".@");
  if (cut != std::string_view::npos) v = v.substr(0, cut);
  if (v == "C" || v == "POSIX") return {};
  return std::string(v);
}

}  // namespace

std::vector<std::string> preferred_ui_languages() {
  std::vector<std::string> out;
  // LANGUAGE is a colon-separated priority list; the others name one locale.
  if (const char* l = std::getenv("LANGUAGE"); l != nullptr && *l != '\0') {
    std::string_view rest(l);
    while (!rest.empty()) {
      auto colon = rest.find(':');
      // Without a further colon the count is npos, which takes the whole remainder.
      std::string lang = language_of(rest.substr(0, colon));
      if (!lang.empty()) out.push_back(lang);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
    if (!out.empty()) return out;
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (const char* v = std::getenv(name); v != nullptr && *v != '\0') {
      std::string lang = language_of(v);
      if (!lang.empty()) out.push_back(lang);
      // Returns even with nothing added: LC_ALL=C gives an empty list although LANG may name a
      // language.
      return out;
    }
  }
  return out;
}

}  // namespace kv_launcher_lib::platform
