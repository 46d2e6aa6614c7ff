#pragma once
// Per-user protection of small secrets at rest: what one user protects only the
// same user can unprotect.
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace kv_launcher_lib::platform {

[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> protect_for_user(
    const std::vector<std::uint8_t>& plain);
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> unprotect_for_user(
    const std::vector<std::uint8_t>& protected_blob);

}  // namespace kv_launcher_lib::platform
