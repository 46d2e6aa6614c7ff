#pragma once
// The Fall of Cybertron package check: every core package and multiplayer map
// of the shipped lists must be in TransGame/CookedPC.
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "base/notifier.hpp"
#include "game_finder/game_finder.hpp"
#include "i18n/i18n.hpp"

namespace kv_launcher_lib::game_finder {

struct MissingFocFiles {
  std::vector<std::filesystem::path> core;
  std::vector<std::filesystem::path> maps;
};

// Never fails: anything unreadable counts as missing.
MissingFocFiles find_missing_foc_files(
    const std::filesystem::path& folder,
    const FocPackageLists& lists = builtin_validation_lists().foc_packages);

// Notifies the page of the outcome; the error is the (translated) failure text.
[[nodiscard]] std::expected<void, std::string> verify_foc_files(
    const base::Notifier& notifier, i18n::TranslationFacility& translations,
    const std::filesystem::path& folder,
    const FocPackageLists& lists = builtin_validation_lists().foc_packages);

}  // namespace kv_launcher_lib::game_finder
