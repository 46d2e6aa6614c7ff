// Choosing between the GPU and software rendering from a DRM folder on disk.
#include "platform/graphics.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/signed_archive_builder.hpp"
#include "support/temp_dir.hpp"

namespace pf = kv_launcher_lib::platform;
using kv_test::write_file;

namespace {

// Sets LIBGL_ALWAYS_SOFTWARE for one scope and puts the old value back.
class SoftwareSwitch {
 public:
  explicit SoftwareSwitch(const char* value) {
    if (const char* old = std::getenv(NAME)) old_ = old;
    if (value)
      ::setenv(NAME, value, 1);
    else
      ::unsetenv(NAME);
  }
  ~SoftwareSwitch() {
    if (old_)
      ::setenv(NAME, old_->c_str(), 1);
    else
      ::unsetenv(NAME);
  }

 private:
  static constexpr const char* NAME = "LIBGL_ALWAYS_SOFTWARE";
  std::optional<std::string> old_;
};

}  // namespace

TEST(PlatformGraphics, OnlyARenderNodeCountsAsAGpu) {
  SoftwareSwitch unset(nullptr);
  kv_test::TempDir dir;
  EXPECT_FALSE(pf::hardware_rendering_available(dir / "missing"));
  EXPECT_FALSE(pf::hardware_rendering_available(dir.path()));
  // A display-only card (a virtual machine's frame buffer) renders nothing.
  write_file(dir / "card0", "");
  EXPECT_FALSE(pf::hardware_rendering_available(dir.path()));
  write_file(dir / "renderD128", "");
  EXPECT_TRUE(pf::hardware_rendering_available(dir.path()));
}

TEST(PlatformGraphics, ForcedSoftwareGlWinsOverARenderNode) {
  kv_test::TempDir dir;
  write_file(dir / "renderD128", "");
  for (const char* value : {"1", "true"}) {
    SoftwareSwitch on(value);
    EXPECT_FALSE(pf::hardware_rendering_available(dir.path())) << value;
  }
  for (const char* value : {"0", "false", ""}) {
    SoftwareSwitch off(value);
    EXPECT_TRUE(pf::hardware_rendering_available(dir.path())) << value;
  }
}
