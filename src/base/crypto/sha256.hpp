#pragma once
// File digests for recognising supported game builds.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace kv_launcher_lib::base::crypto {

using Sha256Digest = std::array<std::uint8_t, 32>;

// Streams the file through a small fixed buffer on the blocking pool and waits
// for the result; the file is never held in memory as a whole.
std::expected<Sha256Digest, std::error_code> sha256_file(const std::filesystem::path& path);

// The same work on the calling thread (for callers already on the blocking pool).
std::expected<Sha256Digest, std::error_code> sha256_file_blocking(const std::filesystem::path& path);

// The digest of bytes already in memory.
Sha256Digest sha256(std::string_view bytes);

// 0-15 for a hexadecimal digit of either case, else -1.
int hex_digit_value(char c);

// Lower-case hexadecimal, 64 characters.
std::string to_hex(const Sha256Digest& digest);
// Exactly 64 hexadecimal characters of either case; none otherwise.
std::optional<Sha256Digest> from_hex(std::string_view text);

}  // namespace kv_launcher_lib::base::crypto
