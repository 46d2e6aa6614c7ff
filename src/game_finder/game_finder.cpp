#include "game_finder/game_finder.hpp"
#include "platform/file.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "base/logging.hpp"
#include "base/text/ascii.hpp"
#include "base/text/hex.hpp"
#include "base/text/utf8.hpp"
#include "base/try.hpp"
#include "game_finder/package_check.hpp"
#include "platform/registry.hpp"

namespace kv_launcher_lib::build_data {
extern const std::vector<std::string_view> SUPPORTED_BUILD_LINES;
extern const std::vector<std::string_view> FOC_CORE_PACKAGES;
extern const std::vector<std::string_view> FOC_MAP_PACKAGES;
}  // namespace kv_launcher_lib::build_data

namespace kv_launcher_lib::game_finder {
namespace {

constexpr std::string_view TARGET = "kv_launcher_lib::game_finder";
namespace fs = std::filesystem;
using Kind = GameFinderError::Kind;

GameFinderError err(Kind kind, std::string detail = {}) {
  return {kind, std::move(detail)};
}

constexpr std::array<std::string_view, 1> FOC_EXE = {"TFOC.exe"};
constexpr std::array<std::string_view, 1> WFC_EXE = {"TWFC.exe"};
constexpr std::array<std::string_view, 1> ROTF_EXE = {"Transformers2.exe"};
constexpr std::array<std::string_view, 1> GH3_EXE = {"GH3.exe"};
constexpr std::array<std::string_view, 1> GRID_EXE = {"Grid.exe"};
constexpr std::array<std::string_view, 1> SINGULARITY_EXE = {"Singularity.exe"};
constexpr std::array<std::string_view, 1> ENDWAR_EXE = {"EndWar.exe"};
constexpr std::array<std::string_view, 1> GRFS_EXE = {"Future Soldier.exe"};
constexpr std::array<std::string_view, 2> NFSC_EXE = {"nfsc.exe", "NFSC.exe"};

constexpr std::string_view ACTIVISION_KEY = "SOFTWARE\\WOW6432Node\\Activision";
constexpr std::string_view NFSC_KEY =
    "Software\\Wow6432Node\\Electronic Arts\\Need for Speed Carbon";

bool contains(const std::vector<base::crypto::Sha256Digest>& list,
              const base::crypto::Sha256Digest& d) {
  for (const auto& x : list) {
    if (x == d) return true;
  }
  return false;
}

}  // namespace

std::string GameFinderError::text() const {
  switch (kind) {
    case Kind::GameNotFound: return "The requested game could not be found.";
    case Kind::PathInaccessible: return "The game path is inaccessible.";
    case Kind::UnsupportedVersion: return "Game version is not supported.";
    case Kind::UnsupportedGame: return "Game is not supported.";
    case Kind::RegistryKeyNotFound: return "Registry key not found: " + detail;
    case Kind::RegistryValueNotFound: return "Registry value not found: " + detail;
    case Kind::Io: return "IO error: " + detail;
  }
  return "IO error: " + detail;
}

std::span<const std::string_view> executable_candidates(catalogue::KnownTitle title) {
  switch (title) {
    case catalogue::KnownTitle::TransformersFallOfCybertron: return FOC_EXE;
    case catalogue::KnownTitle::TransformersWarForCybertron: return WFC_EXE;
    case catalogue::KnownTitle::TransformersRevengeOfTheFallen: return ROTF_EXE;
    case catalogue::KnownTitle::GuitarHero3: return GH3_EXE;
    case catalogue::KnownTitle::Grid: return GRID_EXE;
    case catalogue::KnownTitle::Singularity: return SINGULARITY_EXE;
    case catalogue::KnownTitle::TomClancysEndwar: return ENDWAR_EXE;
    case catalogue::KnownTitle::TomClancysGhostReconFutureSoldier: return GRFS_EXE;
    case catalogue::KnownTitle::NeedForSpeedCarbon: return NFSC_EXE;
  }
  return FOC_EXE;
}

// --- file-system helpers ------------------------------------------------------

bool entry_exists(const fs::path& p) {
  if (p.empty()) return false;
  std::error_code ec;
  return fs::exists(fs::status(p, ec));
}

std::optional<fs::path> find_entry_any_case(const fs::path& dir, std::string_view name) {
  if (dir.empty()) return std::nullopt;
  fs::path exact = dir / fs::path(std::string(name));
  if (entry_exists(exact)) return exact;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::nullopt;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::nullopt;
    const fs::path& candidate = it->path();
    if (base::text::equals_ignoring_ascii_case(candidate.filename().native(), name) &&
        entry_exists(candidate))
      return candidate;
  }
  return std::nullopt;
}

fs::path join_any_case(const fs::path& dir, std::string_view name) {
  if (auto found = find_entry_any_case(dir, name)) return *found;
  return dir / fs::path(std::string(name));
}

bool is_binaries_dir(const fs::path& p) {
  std::string name = without_trailing_separator(p).filename().native();
  return name.size() == 8 && base::text::equals_ignoring_ascii_case(name, "binaries");
}

fs::path without_trailing_separator(const fs::path& p) {
  fs::path out = p;
  while (!out.has_filename() && out.has_relative_path()) out = out.parent_path();
  return out;
}

// --- detection ------------------------------------------------------------------

Result<fs::path> find_install_in_registry(catalogue::KnownTitle title) {
  std::string_view key_path;
  std::string_view subkey;
  std::string_view value_name;
  switch (title) {
    case catalogue::KnownTitle::TransformersFallOfCybertron:
      key_path = ACTIVISION_KEY;
      subkey = "Transformers Fall of Cybertron";
      value_name = "spexepath";
      break;
    case catalogue::KnownTitle::TransformersWarForCybertron:
      key_path = ACTIVISION_KEY;
      subkey = "TransformersWFC";
      value_name = "EXEString";
      break;
    case catalogue::KnownTitle::NeedForSpeedCarbon:
      key_path = NFSC_KEY;
      value_name = "Install Dir";
      break;
    default: return std::unexpected(err(Kind::UnsupportedGame));
  }

  auto key = platform::open_local_machine_key(key_path);
  if (!key) return std::unexpected(err(Kind::RegistryKeyNotFound, std::string(key_path)));
  if (!subkey.empty()) {
    key = platform::open_subkey(*key, subkey);
    if (!key) return std::unexpected(err(Kind::RegistryKeyNotFound, std::string(subkey)));
  }
  auto text = platform::read_string_value(*key, value_name);
  if (!text) return std::unexpected(err(Kind::RegistryValueNotFound, std::string(value_name)));

  fs::path path = platform::path_from_registry(*text);
  if (title == catalogue::KnownTitle::NeedForSpeedCarbon) return path;

  // The Transformers titles record the executable, not the folder.
  std::error_code ec;
  if (fs::is_directory(path, ec)) return path;
  fs::path parent = without_trailing_separator(path).parent_path();
  return parent.empty() ? path : parent;
}

Result<fs::path> find_game_executable(catalogue::KnownTitle title, const fs::path& folder) {
  std::optional<fs::path> binaries = find_entry_any_case(folder, "Binaries");
  for (std::string_view candidate : executable_candidates(title)) {
    if (auto direct = find_entry_any_case(folder, candidate)) return *direct;
    if (binaries) {
      if (auto nested = find_entry_any_case(*binaries, candidate)) return *nested;
    }
  }
  return std::unexpected(err(Kind::GameNotFound));
}

Result<fs::path> resolve_install_root(catalogue::KnownTitle title, const fs::path& chosen_in) {
  fs::path chosen = without_trailing_separator(chosen_in);
  const fs::path exe = TRY(find_game_executable(title, chosen));
  if (is_binaries_dir(chosen) && exe.parent_path() == chosen) {
    fs::path parent = chosen.parent_path();
    if (!parent.empty()) return parent;
  }
  return chosen;
}

bool is_steam_install(catalogue::KnownTitle title, const fs::path& root) {
  if (title == catalogue::KnownTitle::TomClancysGhostReconFutureSoldier) {
    return find_entry_any_case(root, "grfs.vdf").has_value();
  }
  return path_text(root).find("steamapps") != std::string::npos;
}

nlohmann::ordered_json to_json(const DetectedInstall& d) {
  nlohmann::ordered_json j;
  j["path"] = d.path;
  j["is_steam"] = d.is_steam;
  j["exe_name"] =
      d.exe_name ? nlohmann::ordered_json(*d.exe_name) : nlohmann::ordered_json(nullptr);
  j["requires_confirmation"] = d.requires_confirmation;
  return j;
}

// --- supported builds -------------------------------------------------------------

std::expected<SupportedBuilds, std::string> parse_supported_builds(
    std::span<const std::string_view> lines) {
  SupportedBuilds out;
  for (std::string_view raw : lines) {
    std::string_view line = raw;
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
      line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty() || line.front() == '#') continue;
    std::size_t space = line.find_first_of(" \t");
    if (space == std::string_view::npos)
      return std::unexpected(fmt::format("malformed build line '{}'", raw));
    std::string_view file = line.substr(0, space);
    std::string_view hex = line.substr(space);
    while (!hex.empty() && (hex.front() == ' ' || hex.front() == '\t')) hex.remove_prefix(1);
    auto digest = base::crypto::digest_from_hex(hex);
    if (!digest) return std::unexpected(fmt::format("malformed digest in build line '{}'", raw));
    if (file == "transformers_fall_of_cybertron") {
      out.fall_of_cybertron.push_back(*digest);
    } else if (file == "transformers_war_for_cybertron") {
      out.war_for_cybertron.push_back(*digest);
    } else if (file == "tom_clancys_ghost_recon_future_soldier/dx9") {
      out.future_soldier_dx9.push_back(*digest);
    } else if (file == "tom_clancys_ghost_recon_future_soldier/dx11") {
      out.future_soldier_dx11.push_back(*digest);
    } else {
      return std::unexpected(fmt::format("unknown executable '{}' in build line '{}'", file, raw));
    }
  }
  return out;
}

const ValidationLists& builtin_validation_lists() {
  static const ValidationLists lists = [] {
    ValidationLists l;
    if (auto builds = parse_supported_builds(build_data::SUPPORTED_BUILD_LINES)) {
      l.builds = std::move(*builds);
    } else {
      // Without a usable list every build asks the user, which is the safe side.
      base::error(TARGET, "Ignoring the built-in supported build list: {}", builds.error());
    }
    l.foc_packages.core.assign(build_data::FOC_CORE_PACKAGES.begin(),
                               build_data::FOC_CORE_PACKAGES.end());
    l.foc_packages.maps.assign(build_data::FOC_MAP_PACKAGES.begin(),
                               build_data::FOC_MAP_PACKAGES.end());
    return l;
  }();
  return lists;
}

// --- validation -------------------------------------------------------------------

Result<DetectedInstall> validate_install_dir(const base::Notifier& notifier,
                                             i18n::TranslationFacility& translations,
                                             catalogue::KnownTitle title, const fs::path& folder_in,
                                             bool allow_unsupported, const ValidationLists& lists) {
  fs::path folder = without_trailing_separator(folder_in);
  std::error_code ec;
  fs::file_status st = fs::status(folder, ec);
  // A NUL cannot be in a real path; the system calls would see a shorter one.
  bool impossible = folder.empty() || folder.native().find('\0') != std::string::npos;
  if (impossible || ec || !fs::exists(st)) return std::unexpected(err(Kind::GameNotFound));
  if (!fs::is_directory(st)) return std::unexpected(err(Kind::PathInaccessible));

  const fs::path root = TRY(resolve_install_root(title, folder));
  const fs::path exe = TRY(find_game_executable(title, root));

  if (title != catalogue::KnownTitle::TomClancysEndwar)
    base::debug(TARGET, "Verifying {}", catalogue::title_display_name(title));

  auto digest_of = [](const fs::path& p) -> Result<base::crypto::Sha256Digest> {
    auto d = platform::file_sha256(p);
    if (!d) return std::unexpected(err(Kind::PathInaccessible));
    return *d;
  };

  bool supported = true;
  switch (title) {
    case catalogue::KnownTitle::TransformersFallOfCybertron: {
      const auto d = TRY(digest_of(exe));
      supported = contains(lists.builds.fall_of_cybertron, d);
      if (!supported && !allow_unsupported) {
        base::error(TARGET, "Executable hash is {}, which is not supported.",
                    base::text::to_hex(d));
      }
      if (supported || allow_unsupported) {
        if (!verify_foc_files(notifier, translations, root, lists.foc_packages)) {
          return std::unexpected(err(Kind::PathInaccessible));
        }
      }
      break;
    }
    case catalogue::KnownTitle::TransformersWarForCybertron: {
      const auto d = TRY(digest_of(exe));
      supported = contains(lists.builds.war_for_cybertron, d);
      if (!supported && !allow_unsupported) {
        base::error(TARGET, "Executable hash is {}, which is not supported.",
                    base::text::to_hex(d));
      }
      break;
    }
    case catalogue::KnownTitle::GuitarHero3: {
      fs::path plugins = join_any_case(root, "PLUGINS");
      if (find_entry_any_case(plugins, "SongLimitFix.dll"))
        return std::unexpected(err(Kind::UnsupportedVersion));
      break;
    }
    case catalogue::KnownTitle::TomClancysEndwar:
      return std::unexpected(err(Kind::UnsupportedGame));
    case catalogue::KnownTitle::TomClancysGhostReconFutureSoldier: {
      const auto dx9 = TRY(digest_of(join_any_case(root, "Future Soldier DX9.exe")));
      const auto dx11 = TRY(digest_of(join_any_case(root, "Future Soldier DX11.exe")));
      supported = contains(lists.builds.future_soldier_dx9, dx9) &&
                  contains(lists.builds.future_soldier_dx11, dx11);
      if (!supported && !allow_unsupported) {
        base::error(TARGET, "Executable dx9 hash is {}, which is not supported.",
                    base::text::to_hex(dx9));
        base::error(TARGET, "Executable dx11 hash is {}, which is not supported.",
                    base::text::to_hex(dx11));
      }
      break;
    }
    case catalogue::KnownTitle::TransformersRevengeOfTheFallen:
    case catalogue::KnownTitle::Grid:
    case catalogue::KnownTitle::Singularity:
    case catalogue::KnownTitle::NeedForSpeedCarbon: break;
  }

  DetectedInstall out;
  out.path = path_text(root);
  out.is_steam = is_steam_install(title, root);
  if (!supported && !allow_unsupported) {
    out.requires_confirmation = true;
    // The title's own spelling of the name it was found by: on a disk that
    // tells letter case apart the file may be spelt otherwise (twfc.EXE).
    const std::string name = exe.filename().native();
    const auto candidates = executable_candidates(title);
    const auto matched = std::find_if(
        candidates.begin(), candidates.end(),
        [&](std::string_view c) { return base::text::equals_ignoring_ascii_case(name, c); });
    out.exe_name = std::string(matched != candidates.end() ? *matched : candidates.front());
  }
  return out;
}

}  // namespace kv_launcher_lib::game_finder
