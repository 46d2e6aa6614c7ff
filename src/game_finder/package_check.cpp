/*
 * Checks an install folder for the package files named in two lists and reports the result to the
 * page. The search first settles on the package folder, then tests the core list and the map list
 * against it, sharing one lazily read folder listing. The verification step turns the two lists of
 * missing paths into notifications and a single pass or fail.
 */
#include "game_finder/package_check.hpp"

#include <map>
#include <optional>

#include "base/logging.hpp"
#include "base/text/ascii.hpp"
#include "platform/file.hpp"

namespace kv_launcher_lib::game_finder {
namespace {

constexpr std::string_view TARGET = "kv_launcher_lib::game_finder";
namespace fs = std::filesystem;
using base::NotificationLevel;
using platform::entry_exists;
using platform::join_any_case;

// Missing packages of one list. The exact name is tried first; a name that is
// absent in that spelling is looked up in any letter case, as the game's own
// file system would.
void collect_missing(const fs::path& pkg, const std::vector<std::string>& names,
                     std::optional<std::map<std::string, std::string>>& listing,
                     std::vector<fs::path>& missing) {
  for (const auto& name : names) {
    fs::path exact = pkg / name;
    if (entry_exists(exact)) continue;
    // The folder is read only once an exact name is absent, so an install whose spelling matches
    // the lists costs no directory scan.
    if (!listing) {
      listing.emplace();
      std::error_code ec;
      fs::directory_iterator it(pkg, ec);
      // A read error ends the loop without throwing; names not gathered by then count as missing.
      for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        // The key is lower case and the value keeps the spelling on disk: "Core.XXX" is stored
        // under "core.xxx", so a listed "CORE.xxx" finds it. Of entries differing only in case,
        // the first one read stays.
        listing->emplace(base::text::to_lower_ascii(it->path().filename().native()),
                         it->path().filename().native());
      }
    }
    auto found = listing->find(base::text::to_lower_ascii(name));
    if (found != listing->end() && entry_exists(pkg / found->second)) continue;
    missing.push_back(exact);
  }
}

}  // namespace

MissingFocFiles find_missing_foc_files(const fs::path& folder_in, const FocPackageLists& lists) {
  MissingFocFiles out;
  fs::path folder = without_trailing_separator(folder_in);
  // "/games/foc/Binaries/" loses its separator, then its last component, giving "/games/foc". A
  // bare "Binaries" has no parent to step up to and stays as it is.
  if (is_binaries_dir(folder) && !folder.parent_path().empty()) folder = folder.parent_path();
  fs::path pkg = join_any_case(join_any_case(folder, "TransGame"), "CookedPC");
  if (folder.native().find('\0') != std::string::npos) {
    // No such folder can exist; the system calls would see a shorter path.
    for (const auto& n : lists.core) out.core.push_back(pkg / n);
    for (const auto& n : lists.maps) out.maps.push_back(pkg / n);
    return out;
  }
  std::optional<std::map<std::string, std::string>> listing;
  collect_missing(pkg, lists.core, listing, out.core);
  collect_missing(pkg, lists.maps, listing, out.maps);
  return out;
}

std::expected<void, std::string> verify_foc_files(const base::Notifier& notifier,
                                                  i18n::TranslationFacility& translations,
                                                  const fs::path& folder,
                                                  const FocPackageLists& lists) {
  MissingFocFiles missing = find_missing_foc_files(folder, lists);
  if (!missing.core.empty()) {
    std::string names;
    for (std::size_t i = 0; i < missing.core.size(); ++i) {
      if (i > 0) names += ", ";
      names += path_text(missing.core[i].filename());
    }
    std::string message = "Your FOC copy is missing some necessary files: " + names;
    base::error(TARGET, "{}", message);
    notifier.notify(NotificationLevel::Error, message);
  }
  if (!missing.maps.empty()) {
    notifier.notify(NotificationLevel::Warning,
                    i18n::translate_or(translations, "verify_foc_warning_maps",
                                       "Some multiplayer maps are missing"));
  }
  // Missing maps alone also fail the check, although the page gets only a warning for them.
  if (!missing.core.empty() || !missing.maps.empty()) {
    return std::unexpected(
        i18n::translate_or(translations, "verify_foc_failed", "File verification failed"));
  }
  base::debug(TARGET, "All files intact");
  notifier.notify(NotificationLevel::Success,
                  i18n::translate_or(translations, "verify_foc_success",
                                     "All game files verified successfully"));
  return {};
}

}  // namespace kv_launcher_lib::game_finder
