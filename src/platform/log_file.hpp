#pragma once
// The log's files on this system.
#include <filesystem>
#include <memory>

#include "base/logging.hpp"

namespace kv_launcher_lib::platform {

// Opens a log file for appending (created 0644 when missing; emptied first with
// `truncate`). A link in its place is not followed and a FIFO is not waited on:
// anything but a regular file gives null, so a planted link cannot have the
// file it points to truncated or written.
std::unique_ptr<base::LogFile> open_log_file(const std::filesystem::path& path, bool truncate);

}  // namespace kv_launcher_lib::platform
