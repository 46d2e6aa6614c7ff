/*
 * Turns an update error into its display text and builds filesystem errors from a std::error_code.
 */
#include "game_updater/update_error.hpp"

#include <fmt/format.h>

namespace kv_launcher_lib::game_updater {

UpdateError UpdateError::filesystem(const std::error_code& ec) {
  // io_error_text returns a std::string, so this calls the text overload and not itself.
  return filesystem(io_error_text(ec));
}

std::string UpdateError::display() const {
  switch (kind) {
    case UpdateErrorKind::Download: return "failed to download update";
    case UpdateErrorKind::ChecksumMismatch: return "checksum verification failed";
    case UpdateErrorKind::SignatureInvalid: return "signature verification failed";
    case UpdateErrorKind::VerifyKeyConfig:
      return fmt::format("verify key configuration error: {}", detail);
    case UpdateErrorKind::Filesystem: return fmt::format("filesystem error (`{}`)", detail);
    // The text in detail is left out here, unlike for the other kinds that carry one.
    case UpdateErrorKind::DbError:
      if (files_installed)
        return "database error: the game files are installed but their version could not be "
               "stored";
      return "database error";
    case UpdateErrorKind::Aborted: return fmt::format("update aborted: {}", detail);
  }
  // Reached only if kind holds none of the enumerators. Without a default case, compilers can warn
  // about a kind that is not handled.
  return "update aborted";
}

}  // namespace kv_launcher_lib::game_updater
