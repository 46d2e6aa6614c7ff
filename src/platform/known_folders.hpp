#pragma once
// The user's folders as the launcher needs them. Windows names them known
// folders; on Linux they follow the XDG base-directory rules.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace kv_launcher_lib::platform {

// Roaming application data (the database lives below it).
std::optional<std::filesystem::path> roaming_app_data_dir();
// Local application data (the log folder lives below it).
std::optional<std::filesystem::path> local_app_data_dir();
// The user's profile/home folder.
std::optional<std::filesystem::path> home_dir();
// A temporary folder on disk that belongs to this user alone, below the cache
// folder (never the shared /tmp, never the RAM-backed runtime folder); created
// with owner-only access when missing.
[[nodiscard]] std::expected<std::filesystem::path, std::string> user_temp_dir();

}  // namespace kv_launcher_lib::platform
