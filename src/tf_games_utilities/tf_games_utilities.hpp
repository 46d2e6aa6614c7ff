#pragma once
// Reset of the Cybertron games' per-user profile files.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/notifier.hpp"
#include "db/database.hpp"

namespace kv_launcher_lib::tf_games_utilities {

// The default customchar file (1074 bytes): SHA-1 of the unpacked record, its
// size, the packed size and the record as a zlib stream. Built once from the
// record, which zlib's default settings pack to the stored bytes exactly.
std::span<const std::uint8_t> default_customchar();
// The unpacked record (6179 bytes), the game's property list of four characters.
std::vector<std::uint8_t> default_customchar_record();

// The user name that names the profile files, or "Could not determine Windows
// username". A name that could leave the save folder (a path separator, "..",
// a NUL) is refused the same way: it becomes part of a file name.
[[nodiscard]] std::expected<std::string, std::string> windows_username();

// The folder exists and holds the user's ".transprofile" or ".customchar" file.
bool is_valid_savedata_dir(const std::filesystem::path& folder, const std::string& username);

// "<user>.customchar<YYYY-MM-DD_HH-MM-SS>.BAK" for the local time `when`.
std::string customchar_backup_name(const std::string& username,
                                   std::chrono::system_clock::time_point when);

// The two profile files of a user.
enum class ProfileFile { Customchar, Transprofile };

// Backs the customchar file up and writes the default one, or deletes the
// transprofile file. Sends exactly one notification. `now`
// replaces the clock for the backup name. The caller holds the database's lock
// through the file work, so two resets of one title never interleave.
[[nodiscard]] std::expected<void, std::string> reset_profile_file(
    const base::Notifier& notifier, db::Database& db, const std::string& id, ProfileFile file,
    std::optional<std::chrono::system_clock::time_point> now = std::nullopt);

}  // namespace kv_launcher_lib::tf_games_utilities
