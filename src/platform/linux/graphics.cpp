#include "platform/graphics.hpp"

#include <cstdlib>
#include <string_view>
#include <system_error>

namespace kv_launcher_lib::platform {

bool hardware_rendering_available(const std::filesystem::path& dri) {
  // Mesa's own switch: any value but "0" and "false" forces its software rasteriser.
  if (const char* forced = std::getenv("LIBGL_ALWAYS_SOFTWARE")) {
    std::string_view v(forced);
    if (!v.empty() && v != "0" && v != "false") return false;
  }
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dri, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

}  // namespace kv_launcher_lib::platform
