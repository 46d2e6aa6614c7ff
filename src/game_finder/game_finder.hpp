#pragma once
// Where each title keeps its executable, the registry locations of the titles
// that record one, and the check that a folder is a usable install.
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/crypto/sha256.hpp"
#include "base/notifier.hpp"
#include "base/text/utf8.hpp"
#include "catalogue/known_title.hpp"
#include "i18n/i18n.hpp"

namespace kv_launcher_lib::game_finder {

struct GameFinderError {
  enum class Kind {
    GameNotFound,
    PathInaccessible,
    UnsupportedVersion,
    UnsupportedGame,
    RegistryKeyNotFound,    // detail: the key that failed to open
    RegistryValueNotFound,  // detail: the value name
    Io,                     // detail: the I/O error's own text
  };
  Kind kind;
  std::string detail;

  std::string text() const;
  bool operator==(const GameFinderError&) const = default;
};

template <typename T>
using Result = std::expected<T, GameFinderError>;

// Executable names in the order tried; the first is the title's primary name.
std::span<const std::string_view> executable_candidates(catalogue::KnownTitle title);

[[nodiscard]] Result<std::filesystem::path> find_install_in_registry(catalogue::KnownTitle title);
// The first candidate, directly in `folder` or in its "Binaries" sub-folder, that exists.
[[nodiscard]] Result<std::filesystem::path> find_game_executable(
    catalogue::KnownTitle title, const std::filesystem::path& folder);
// A chosen "Binaries" folder that holds the executable itself stands for its parent.
[[nodiscard]] Result<std::filesystem::path> resolve_install_root(
    catalogue::KnownTitle title, const std::filesystem::path& chosen);
bool is_steam_install(catalogue::KnownTitle title, const std::filesystem::path& root);

// What validation settled on; the answer of the install-folder commands.
struct DetectedInstall {
  std::string path;
  bool is_steam = false;
  std::optional<std::string> exe_name;
  bool requires_confirmation = false;
  bool operator==(const DetectedInstall&) const = default;
};
nlohmann::ordered_json to_json(const DetectedInstall& d);

// Digests of the executable builds the launcher supports.
struct SupportedBuilds {
  std::vector<base::crypto::Sha256Digest> fall_of_cybertron;    // TFOC.exe
  std::vector<base::crypto::Sha256Digest> war_for_cybertron;    // TWFC.exe
  std::vector<base::crypto::Sha256Digest> future_soldier_dx9;   // Future Soldier DX9.exe
  std::vector<base::crypto::Sha256Digest> future_soldier_dx11;  // Future Soldier DX11.exe
};
// Lines "<file> <sha256>" (see data/supported_builds.txt); the error names the bad line.
[[nodiscard]] std::expected<SupportedBuilds, std::string> parse_supported_builds(
    std::span<const std::string_view> lines);

// Fall of Cybertron package file names, each list in check order.
struct FocPackageLists {
  std::vector<std::string> core;
  std::vector<std::string> maps;
};

struct ValidationLists {
  SupportedBuilds builds;
  FocPackageLists foc_packages;
};
// The lists compiled into this build.
const ValidationLists& builtin_validation_lists();

// Checks a folder for `title`. Unsupported builds require confirmation unless
// `allow_unsupported`. For Fall of Cybertron the package check runs and sends
// its notifications through `notifier`, in the language of `translations`.
[[nodiscard]] Result<DetectedInstall> validate_install_dir(
    const base::Notifier& notifier, i18n::TranslationFacility& translations,
    catalogue::KnownTitle title, const std::filesystem::path& folder, bool allow_unsupported,
    const ValidationLists& lists = builtin_validation_lists());

// --- File-system helpers with the games' Windows semantics -------------------

// The last component is exactly "binaries" in any ASCII letter case.
bool is_binaries_dir(const std::filesystem::path& p);
// "a/b/" and "a/b" name the same folder.
std::filesystem::path without_trailing_separator(const std::filesystem::path& p);

// The text form of a path as the page and the log show it (invalid parts become U+FFFD).
inline std::string path_text(const std::filesystem::path& p) {
  return base::text::lossy_utf8(p.native());
}

}  // namespace kv_launcher_lib::game_finder
