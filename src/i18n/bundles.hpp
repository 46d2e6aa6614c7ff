#pragma once
// The page's translation bundles as compiled into the program: one JSON text
// per locale, in the page's locale order.
#include <span>
#include <string_view>

namespace kv_launcher_lib::i18n {

struct EmbeddedBundle {
  std::string_view locale;
  std::string_view json;
};

std::span<const EmbeddedBundle> embedded_bundles();

}  // namespace kv_launcher_lib::i18n
