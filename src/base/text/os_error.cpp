/*
 * Joins the C library's message for an error number with the number itself.
 */
#include "base/text/os_error.hpp"

#include <fmt/format.h>

namespace kv_launcher_lib::base::text {

std::string os_error_text(int errno_value) {
  return fmt::format("{} (os error {})", std::generic_category().message(errno_value), errno_value);
}

std::string os_error_text(const std::error_code& ec) {
  // On POSIX systems both categories number their errors by errno, so the value fits the overload
  // above.
  if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
    return os_error_text(ec.value());
  }
  return ec.message();
}

}  // namespace kv_launcher_lib::base::text
