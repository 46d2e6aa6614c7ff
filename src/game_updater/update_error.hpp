#pragma once
// The error of a game update: seven kinds, one display text each (two for
// DbError: whether the game files were installed before it).
#include <string>
#include <system_error>

#include "base/text/os_error.hpp"

namespace kv_launcher_lib::game_updater {

enum class UpdateErrorKind {
  Download,
  ChecksumMismatch,
  SignatureInvalid,
  VerifyKeyConfig,
  Filesystem,
  DbError,
  Aborted,
};

struct UpdateError {
  UpdateErrorKind kind;
  // VerifyKeyConfig and Aborted: the reason; Filesystem: the I/O error's text;
  // DbError: the database's own text, kept for logs and never shown.
  std::string detail;
  // DbError: the game files were installed; only their version is not stored.
  bool files_installed = false;

  static UpdateError download() { return {UpdateErrorKind::Download, {}}; }
  static UpdateError checksum_mismatch() { return {UpdateErrorKind::ChecksumMismatch, {}}; }
  static UpdateError signature_invalid() { return {UpdateErrorKind::SignatureInvalid, {}}; }
  static UpdateError verify_key_config(std::string text) {
    return {UpdateErrorKind::VerifyKeyConfig, std::move(text)};
  }
  static UpdateError filesystem(std::string io_text) {
    return {UpdateErrorKind::Filesystem, std::move(io_text)};
  }
  static UpdateError filesystem(const std::error_code& ec);
  static UpdateError db(std::string text) { return {UpdateErrorKind::DbError, std::move(text)}; }
  static UpdateError version_not_stored(std::string text) {
    return {UpdateErrorKind::DbError, std::move(text), true};
  }
  static UpdateError aborted(std::string text) {
    return {UpdateErrorKind::Aborted, std::move(text)};
  }

  std::string display() const;
};

using base::text::os_error_text;
inline std::string io_error_text(const std::error_code& ec) {
  return os_error_text(ec);
}
inline std::string io_error_text(int errno_value) {
  return os_error_text(errno_value);
}

// What a file-system job on the blocking pool reports when it ends abnormally.
inline constexpr const char* BACKGROUND_TASK_FAILED = "background task failed";

}  // namespace kv_launcher_lib::game_updater
