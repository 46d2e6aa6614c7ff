#pragma once
// Who the user is, as the games see it: the user name that names the Cybertron
// profile files and the profile (home) folder that holds the Documents folder.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace kv_launcher_lib::platform {

// The raw user name: the environment variable USERNAME when it is set (Wine
// hands the same value to the games), else the login name of the process's
// user. None when neither is known. Not checked in any way.
std::optional<std::string> user_name();

// The user's profile folder; an error text when it cannot be determined.
[[nodiscard]] std::expected<std::filesystem::path, std::string> user_profile_dir();

}  // namespace kv_launcher_lib::platform
