#pragma once
// Unpacking the zip part of a verified update archive into a fresh folder.
// Hostile entry names are cleaned, files are only ever created new, and no
// link is created or followed, so nothing is written outside that folder.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game_updater/update_error.hpp"
#include "platform/file.hpp"

namespace kv_launcher_lib::game_updater {

// One central-directory record as the unpacking needs it.
struct ZipEntry {
  std::string stored_name;               // the raw bytes
  std::optional<std::string> text_name;  // set when the name counts as text
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t local_header_offset = 0;
};

// Reads the end-of-central-directory record (and its ZIP64 form) and every
// central-directory header of the archive open on `fd`. Errors are the
// reader's texts, e.g. "unable to locate the end of central directory record".
std::expected<std::vector<ZipEntry>, std::string> read_zip_directory(const platform::UniqueFd& fd);

// Turns a stored entry name into a relative path that cannot leave the folder
// it is joined to. Never fails; the result may be empty.
std::filesystem::path normalize_zip_entry_path(std::string_view name);

// Unpacks `archive` into `destination`. Result: the relative paths of the
// files written, in central-directory order.
std::expected<std::vector<std::filesystem::path>, UpdateError> extract_update_zip(
    const std::filesystem::path& archive, const std::filesystem::path& destination);
// The same from an open archive into the folder open on `destination`;
// `destination_path` names that folder for the install step.
std::expected<std::vector<std::filesystem::path>, UpdateError> extract_update_zip(
    const platform::UniqueFd& archive, const platform::UniqueFd& destination,
    const std::filesystem::path& destination_path);

// "[\"a\", \"b\\\\c\"]": the list form of the unpacking's log record.
std::string format_path_list(const std::vector<std::filesystem::path>& paths);

}  // namespace kv_launcher_lib::game_updater
