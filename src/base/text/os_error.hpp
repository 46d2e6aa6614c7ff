#pragma once
// An operating-system error as users see it: "No such file or directory (os error 2)".
#include <string>
#include <system_error>

namespace kv_launcher_lib::base::text {

std::string os_error_text(int errno_value);
// Errors that carry no system code keep their own message.
std::string os_error_text(const std::error_code& ec);

}  // namespace kv_launcher_lib::base::text
