#pragma once
// Every fact the launcher keeps about a title, in one table: its slug and
// name, its executables, where the registry records its install, its id on
// the game services, how a folder is checked and which save-file tools the
// page offers. Modules (and, through kv-title-tables, the page) read their
// facts from here instead of switching over the titles.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "catalogue/known_title.hpp"

// A row that leaves out a member must not compile: a title without, say, its
// service id would silently get 0.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wmissing-field-initializers"

namespace kv_launcher_lib::catalogue {

// What the registry value holds.
enum class RegistryHolds : std::uint8_t { Folder = 1, Executable };

// A string value below HKEY_LOCAL_MACHINE naming the install.
struct RegistryLocation {
  std::string_view key;
  std::string_view subkey;  // opened below `key`; empty when the value sits in `key` itself
  std::string_view value;
  RegistryHolds holds;
};
inline constexpr RegistryLocation NO_REGISTRY_LOCATION{"", "", "", RegistryHolds::Folder};

// How a chosen folder is checked once the title's executable is found in it.
// No enumerator is 0, so a row cannot leave it out unnoticed.
enum class Validation : std::uint8_t {
  ExecutableOnly = 1,
  FallOfCybertronBuildAndPackages,  // supported build, then the package check
  WarForCybertronBuild,             // supported build
  FutureSoldierBuilds,              // both the DX9 and the DX11 executable a supported build
  WithoutSongLimitFix,              // refuses installs carrying PLUGINS/SongLimitFix.dll
  Refused,                          // known, never accepted
};

// Which save-file resets the page's tools menu offers. The commands accept any
// title; the menu offers them only where the game keeps such files. No
// enumerator is 0, so a row cannot leave it out unnoticed.
enum class ProfileTools : std::uint8_t {
  None = 1,
  Transprofile,               // "Clear transprofile"
  TransprofileAndCustomchar,  // "Clear transprofile" and "Clear customchar"
};

inline constexpr std::size_t MAX_EXECUTABLES = 2;

struct TitleInfo {
  KnownTitle title;
  std::string_view slug;
  std::string_view display_name;
  // In the order tried; the first is the title's own spelling. Unused places stay empty.
  std::array<std::string_view, MAX_EXECUTABLES> executables;
  RegistryLocation registry;      // NO_REGISTRY_LOCATION for titles that record none
  std::uint32_t online_title_id;  // as the game services know it
  std::string_view sessions_key;  // empty for titles that list no sessions
  std::string_view steam_marker;  // a file of Steam installs; empty: the path tells
  Validation validation;
  ProfileTools profile_tools;

  constexpr std::span<const std::string_view> executable_names() const {
    std::size_t used = 0;
    while (used < executables.size() && !executables[used].empty()) ++used;
    return {executables.data(), used};
  }
  constexpr bool has_registry_location() const { return !registry.key.empty(); }
  constexpr bool offers_transprofile() const { return profile_tools != ProfileTools::None; }
  constexpr bool offers_customchar() const {
    return profile_tools == ProfileTools::TransprofileAndCustomchar;
  }
};

inline constexpr std::string_view ACTIVISION_KEY = "SOFTWARE\\WOW6432Node\\Activision";

// In the order of KnownTitle.
inline constexpr std::array<TitleInfo, TITLE_COUNT> TITLES = {{
    {.title = KnownTitle::TransformersFallOfCybertron,
     .slug = "transformers_fall_of_cybertron",
     .display_name = "Transformers: Fall of Cybertron",
     .executables = {"TFOC.exe"},
     .registry = {ACTIVISION_KEY, "Transformers Fall of Cybertron", "spexepath",
                  RegistryHolds::Executable},
     .online_title_id = 18341,
     .sessions_key = "tfcfoc_pc",
     .steam_marker = "",
     .validation = Validation::FallOfCybertronBuildAndPackages,
     .profile_tools = ProfileTools::TransprofileAndCustomchar},
    {.title = KnownTitle::TransformersWarForCybertron,
     .slug = "transformers_war_for_cybertron",
     .display_name = "Transformers: War for Cybertron",
     .executables = {"TWFC.exe"},
     .registry = {ACTIVISION_KEY, "TransformersWFC", "EXEString", RegistryHolds::Executable},
     .online_title_id = 5173,
     .sessions_key = "tfcwfc_pc",
     .steam_marker = "",
     .validation = Validation::WarForCybertronBuild,
     .profile_tools = ProfileTools::Transprofile},
    {.title = KnownTitle::TransformersRevengeOfTheFallen,
     .slug = "transformers_revenge_of_the_fallen",
     .display_name = "Transformers: Revenge of the Fallen",
     .executables = {"Transformers2.exe"},
     .registry = NO_REGISTRY_LOCATION,
     .online_title_id = 5181,
     .sessions_key = "",
     .steam_marker = "",
     .validation = Validation::ExecutableOnly,
     .profile_tools = ProfileTools::None},
    {.title = KnownTitle::GuitarHero3,
     .slug = "guitar_hero_3",
     .display_name = "Guitar Hero III",
     .executables = {"GH3.exe"},
     .registry = NO_REGISTRY_LOCATION,
     .online_title_id = 4968,
     .sessions_key = "gh3_pc",
     .steam_marker = "",
     .validation = Validation::WithoutSongLimitFix,
     .profile_tools = ProfileTools::None},
    {.title = KnownTitle::Grid,
     .slug = "grid",
     .display_name = "GRID",
     .executables = {"Grid.exe"},
     .registry = NO_REGISTRY_LOCATION,
     .online_title_id = 4923,
     .sessions_key = "",
     .steam_marker = "",
     .validation = Validation::ExecutableOnly,
     .profile_tools = ProfileTools::None},
    {.title = KnownTitle::Singularity,
     .slug = "singularity",
     .display_name = "Singularity",
     .executables = {"Singularity.exe"},
     .registry = NO_REGISTRY_LOCATION,
     .online_title_id = 5166,
     .sessions_key = "",
     .steam_marker = "",
     .validation = Validation::ExecutableOnly,
     .profile_tools = ProfileTools::None},
    {.title = KnownTitle::TomClancysEndwar,
     .slug = "tom_clancys_endwar",
     .display_name = "Tom Clancy's EndWar",
     .executables = {"EndWar.exe"},
     .registry = NO_REGISTRY_LOCATION,
     .online_title_id = 0,
     .sessions_key = "",
     .steam_marker = "",
     .validation = Validation::Refused,
     .profile_tools = ProfileTools::None},
    {.title = KnownTitle::TomClancysGhostReconFutureSoldier,
     .slug = "tom_clancys_ghost_recon_future_soldier",
     .display_name = "Tom Clancy's Ghost Recon: Future Soldier",
     .executables = {"Future Soldier.exe"},
     .registry = NO_REGISTRY_LOCATION,
     .online_title_id = 25000,
     .sessions_key = "",
     .steam_marker = "grfs.vdf",
     .validation = Validation::FutureSoldierBuilds,
     .profile_tools = ProfileTools::None},
    {.title = KnownTitle::NeedForSpeedCarbon,
     .slug = "need_for_speed_carbon",
     .display_name = "Need for Speed: Carbon",
     .executables = {"nfsc.exe", "NFSC.exe"},
     .registry = {"Software\\Wow6432Node\\Electronic Arts\\Need for Speed Carbon", "",
                  "Install Dir", RegistryHolds::Folder},
     .online_title_id = 30000,
     .sessions_key = "nfs_c_pc",
     .steam_marker = "",
     .validation = Validation::ExecutableOnly,
     .profile_tools = ProfileTools::None},
}};

constexpr const TitleInfo& title_info(KnownTitle title) {
  return TITLES[title_index(title)];
}

namespace detail {

// A row is complete when it sits at its title's place and states every fact
// that every title has.
constexpr bool complete(const TitleInfo& info, std::size_t at) {
  const bool registry_whole = !info.has_registry_location() || !info.registry.value.empty();
  return title_index(info.title) == at && !info.slug.empty() && !info.display_name.empty() &&
         !info.executable_names().empty() && !info.executables[0].empty() && registry_whole &&
         info.validation != Validation{} && info.profile_tools != ProfileTools{};
}

constexpr bool all_complete() {
  for (std::size_t i = 0; i < TITLES.size(); ++i) {
    if (!complete(TITLES[i], i)) return false;
  }
  return true;
}

// Slugs and service ids name one title each.
constexpr bool all_distinct() {
  for (std::size_t i = 0; i < TITLES.size(); ++i) {
    for (std::size_t j = i + 1; j < TITLES.size(); ++j) {
      if (TITLES[i].slug == TITLES[j].slug) return false;
      if (TITLES[i].online_title_id == TITLES[j].online_title_id) return false;
      if (!TITLES[i].sessions_key.empty() && TITLES[i].sessions_key == TITLES[j].sessions_key)
        return false;
    }
  }
  return true;
}

}  // namespace detail

static_assert(detail::all_complete(), "every title needs a complete row, in KnownTitle order");
static_assert(detail::all_distinct(), "a slug, service id or sessions key names two titles");

}  // namespace kv_launcher_lib::catalogue

#pragma GCC diagnostic pop
