/*
 * Finds where a title is installed and decides whether that copy can be accepted. A folder comes
 * from the registry lookup or straight from a caller; validate_install_dir then settles the
 * install root, finds the executable under it and runs the check the catalogue assigns to the
 * title. The digests and package names it compares against arrive in a ValidationLists, and the
 * built-in one is parsed on first use and shared from then on. An unsupported build is a result,
 * not an error: it comes back asking for confirmation, and a call with allow_unsupported set
 * accepts it.
 */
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
#include "catalogue/title_info.hpp"
#include "game_finder/package_check.hpp"
#include "platform/registry.hpp"

namespace kv_launcher_lib::build_data {
// The extern is needed: a const at namespace scope is otherwise local to its file, and these would
// be three empty vectors here.
extern const std::vector<std::string_view> SUPPORTED_BUILD_LINES;
extern const std::vector<std::string_view> FOC_CORE_PACKAGES;
extern const std::vector<std::string_view> FOC_MAP_PACKAGES;
}  // namespace kv_launcher_lib::build_data

namespace kv_launcher_lib::game_finder {
namespace {

constexpr std::string_view TARGET = "kv_launcher_lib::game_finder";
namespace fs = std::filesystem;
using Kind = GameFinderError::Kind;
using platform::find_entry_any_case;
using platform::join_any_case;

GameFinderError err(Kind kind, std::string detail = {}) {
  return {kind, std::move(detail)};
}

bool contains(const std::vector<base::crypto::Sha256Digest>& list,
              const base::crypto::Sha256Digest& d) {
  for (const auto& x : list) {
    if (x == d) return true;
  }
  return false;
}

// One executable's digest and the builds it must be one of; `which` names the
// executable where a title has two ("dx9 ").
struct BuildCheck {
  std::string_view which;
  base::crypto::Sha256Digest digest;
  // Held by reference, so the list must outlive the check; each check here is built inside the
  // call that uses it.
  const std::vector<base::crypto::Sha256Digest>& builds;
};

// Every executable is a supported build. When one is not and the caller does
// not accept that, each digest is logged.
bool builds_supported(std::initializer_list<BuildCheck> checks, bool allow_unsupported) {
  const bool supported = std::all_of(checks.begin(), checks.end(), [](const BuildCheck& c) {
    return contains(c.builds, c.digest);
  });
  // all_of stops at the first mismatch, so the digests are logged in a pass of their own, matching
  // ones included.
  if (!supported && !allow_unsupported) {
    for (const BuildCheck& c : checks) {
      base::error(TARGET, "Executable {}hash is {}, which is not supported.", c.which,
                  base::text::to_hex(c.digest));
    }
  }
  // Stays false even when the caller accepts unsupported builds; the caller weighs the two
  // together.
  return supported;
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
  // Reached when kind matches no case. Leaving out a default label lets compilers warn about an
  // enumerator without one.
  return "IO error: " + detail;
}

std::span<const std::string_view> executable_candidates(catalogue::KnownTitle title) {
  return catalogue::title_info(title).executable_names();
}

// --- file-system helpers ------------------------------------------------------

bool is_binaries_dir(const fs::path& p) {
  // A path that ends in a separator has an empty filename, so "foc/Binaries/" must lose its
  // separator before the last part is compared.
  std::string name = without_trailing_separator(p).filename().native();
  return name.size() == 8 && base::text::equals_ignoring_ascii_case(name, "binaries");
}

// "/games/foc/" becomes "/games/foc". The bare root "/" has no filename either, but its parent is
// itself, so the has_relative_path test is what ends the loop there; an empty path is returned as
// it is.
fs::path without_trailing_separator(const fs::path& p) {
  fs::path out = p;
  while (!out.has_filename() && out.has_relative_path()) out = out.parent_path();
  return out;
}

// --- detection ------------------------------------------------------------------

Result<fs::path> find_install_in_registry(catalogue::KnownTitle title) {
  const catalogue::TitleInfo& info = catalogue::title_info(title);
  if (!info.has_registry_location()) return std::unexpected(err(Kind::UnsupportedGame));
  const catalogue::RegistryLocation& where = info.registry;

  auto key = platform::open_local_machine_key(where.key);
  if (!key) return std::unexpected(err(Kind::RegistryKeyNotFound, std::string(where.key)));
  if (!where.subkey.empty()) {
    // The subkey's handle replaces its parent's, and an error names only the part that did not
    // open.
    key = platform::open_subkey(*key, where.subkey);
    if (!key) return std::unexpected(err(Kind::RegistryKeyNotFound, std::string(where.subkey)));
  }
  auto text = platform::read_string_value(*key, where.value);
  if (!text) return std::unexpected(err(Kind::RegistryValueNotFound, std::string(where.value)));

  fs::path path = platform::path_from_registry(*text);
  // Nothing here requires the recorded path to exist; a stale entry is turned down later by
  // validate_install_dir.
  switch (where.holds) {
    case catalogue::RegistryHolds::Folder: return path;
    case catalogue::RegistryHolds::Executable: break;
  }
  // The executable is recorded; a value naming a folder is taken as it is.
  std::error_code ec;
  // A path that is missing or cannot be read also gives false here, and is then treated as an
  // executable's path.
  if (fs::is_directory(path, ec)) return path;
  // "/games/foc/Binaries/game.exe" yields "/games/foc/Binaries"; resolve_install_root later steps
  // up to "/games/foc". A bare file name has no parent and is returned unchanged.
  fs::path parent = without_trailing_separator(path).parent_path();
  return parent.empty() ? path : parent;
}

Result<fs::path> find_game_executable(catalogue::KnownTitle title, const fs::path& folder) {
  std::optional<fs::path> binaries = find_entry_any_case(folder, "Binaries");
  // Candidate order outranks location: the first name found in Binaries wins over the second name
  // found directly in the folder. For one name, the folder itself is tried first.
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
  // Steps up only if the executable lies directly in the chosen Binaries folder. If it was found
  // one level deeper, in a Binaries inside this one, the chosen folder is already the root.
  if (is_binaries_dir(chosen) && exe.parent_path() == chosen) {
    fs::path parent = chosen.parent_path();
    // A relative path of just "Binaries" has an empty parent, so it stays the root.
    if (!parent.empty()) return parent;
  }
  return chosen;
}

bool is_steam_install(catalogue::KnownTitle title, const fs::path& root) {
  const std::string_view marker = catalogue::title_info(title).steam_marker;
  // A title with a marker is judged by that entry alone; the path is consulted only for titles
  // without one.
  if (!marker.empty()) return find_entry_any_case(root, marker).has_value();
  return path_text(root).find("steamapps") != std::string::npos;
}

nlohmann::ordered_json to_json(const DetectedInstall& d) {
  nlohmann::ordered_json j;
  j["path"] = d.path;
  j["is_steam"] = d.is_steam;
  // Written as null when there is no name, so the key is present in every object.
  j["exe_name"] =
      d.exe_name ? nlohmann::ordered_json(*d.exe_name) : nlohmann::ordered_json(nullptr);
  j["requires_confirmation"] = d.requires_confirmation;
  return j;
}

// --- supported builds -------------------------------------------------------------

std::expected<SupportedBuilds, std::string> parse_supported_builds(
    std::span<const std::string_view> lines) {
  // Each line is an executable's name, blanks, then its digest. One bad line fails the whole
  // parse, so a caller never gets a partly filled list.
  SupportedBuilds out;
  for (std::string_view raw : lines) {
    std::string_view line = raw;
    // Dropping "\r" lets lines with Windows endings parse; left in place, it would become part of
    // the digest text.
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
      line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty() || line.front() == '#') continue;
    // The name ends at the first blank, so it cannot contain one itself.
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
      // The two renderers keep separate lists, so a DX11 digest does not pass for the DX9
      // executable.
      out.future_soldier_dx9.push_back(*digest);
    } else if (file == "tom_clancys_ghost_recon_future_soldier/dx11") {
      out.future_soldier_dx11.push_back(*digest);
    } else {
      // An unknown name is an error, so a misspelt one cannot silently drop a build.
      return std::unexpected(fmt::format("unknown executable '{}' in build line '{}'", file, raw));
    }
  }
  return out;
}

const ValidationLists& builtin_validation_lists() {
  // A function-local static: built once, on the first call, even if several threads arrive
  // together, and the returned reference stays valid afterwards.
  static const ValidationLists lists = [] {
    ValidationLists l;
    if (auto builds = parse_supported_builds(build_data::SUPPORTED_BUILD_LINES)) {
      l.builds = std::move(*builds);
    } else {
      // Without a usable list every build asks the user, which is the safe side.
      base::error(TARGET, "Ignoring the built-in supported build list: {}", builds.error());
    }
    // The package lists are filled even when the build list was rejected.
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
  // ec is also set when the path cannot be examined, so that case reports GameNotFound too;
  // PathInaccessible below means something exists there but is not a folder.
  if (impossible || ec || !fs::exists(st)) return std::unexpected(err(Kind::GameNotFound));
  if (!fs::is_directory(st)) return std::unexpected(err(Kind::PathInaccessible));

  const fs::path root = TRY(resolve_install_root(title, folder));
  // Searched again from the root, which may now be the parent of the chosen folder; the same name
  // lying directly in the root then takes precedence over the one in Binaries.
  const fs::path exe = TRY(find_game_executable(title, root));

  using catalogue::Validation;
  const catalogue::TitleInfo& info = catalogue::title_info(title);
  if (info.validation != Validation::Refused)
    base::debug(TARGET, "Verifying {}", info.display_name);

  auto digest_of = [](const fs::path& p) -> Result<base::crypto::Sha256Digest> {
    auto d = platform::file_sha256(p);
    if (!d) return std::unexpected(err(Kind::PathInaccessible));
    return *d;
  };

  // Validations that compare no digest leave this true, so they never ask for confirmation.
  bool supported = true;
  switch (info.validation) {
    case Validation::FallOfCybertronBuildAndPackages: {
      const auto d = TRY(digest_of(exe));
      supported = builds_supported({{"", d, lists.builds.fall_of_cybertron}}, allow_unsupported);
      // The packages are checked only when the build can be accepted in this call; one still
      // awaiting confirmation returns without that check.
      if (supported || allow_unsupported) {
        if (!verify_foc_files(notifier, translations, root, lists.foc_packages)) {
          return std::unexpected(err(Kind::PathInaccessible));
        }
      }
      break;
    }
    case Validation::WarForCybertronBuild: {
      const auto d = TRY(digest_of(exe));
      supported = builds_supported({{"", d, lists.builds.war_for_cybertron}}, allow_unsupported);
      break;
    }
    case Validation::WithoutSongLimitFix: {
      fs::path plugins = join_any_case(root, "PLUGINS");
      // Finding this file is a plain error that allow_unsupported does not override.
      if (find_entry_any_case(plugins, "SongLimitFix.dll"))
        return std::unexpected(err(Kind::UnsupportedVersion));
      break;
    }
    // Comes after the searches above, so a folder without the executable gives GameNotFound even
    // for a refused title.
    case Validation::Refused: return std::unexpected(err(Kind::UnsupportedGame));
    case Validation::FutureSoldierBuilds: {
      // Both executables must be readable in the root and both must match, although finding either
      // candidate was enough to get this far.
      const auto dx9 = TRY(digest_of(join_any_case(root, "Future Soldier DX9.exe")));
      const auto dx11 = TRY(digest_of(join_any_case(root, "Future Soldier DX11.exe")));
      supported = builds_supported({{"dx9 ", dx9, lists.builds.future_soldier_dx9},
                                    {"dx11 ", dx11, lists.builds.future_soldier_dx11}},
                                   allow_unsupported);
      break;
    }
    case Validation::ExecutableOnly: break;
  }

  DetectedInstall out;
  out.path = path_text(root);
  out.is_steam = is_steam_install(title, root);
  // With allow_unsupported set, an unknown build takes the same path out as a supported one.
  if (!supported && !allow_unsupported) {
    out.requires_confirmation = true;
    // The title's own spelling of the name it was found by: on a disk that
    // tells letter case apart the file may be spelt otherwise (twfc.EXE).
    const std::string name = exe.filename().native();
    const auto candidates = executable_candidates(title);
    const auto matched = std::find_if(
        candidates.begin(), candidates.end(),
        [&](std::string_view c) { return base::text::equals_ignoring_ascii_case(name, c); });
    // The fallback avoids dereferencing the end iterator. The list cannot be empty here, because
    // exe was found by going through it.
    out.exe_name = std::string(matched != candidates.end() ? *matched : candidates.front());
  }
  return out;
}

}  // namespace kv_launcher_lib::game_finder
