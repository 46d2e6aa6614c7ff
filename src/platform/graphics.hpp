#pragma once
// What the machine offers to draw with.
#include <filesystem>

namespace kv_launcher_lib::platform {

// Whether a hardware GPU can render: a DRM render node exists under `dri`
// and software GL is not forced (LIBGL_ALWAYS_SOFTWARE). Without one, every
// GL frame is rasterised on the CPU (a virtual machine, a remote desktop,
// a headless display).
bool hardware_rendering_available(const std::filesystem::path& dri = "/dev/dri");

}  // namespace kv_launcher_lib::platform
