#pragma once
#include <string>
#include <vector>

namespace kv_launcher_lib::platform {

// The user's preferred UI languages, most preferred first, as language names
// ("de-DE", "pt_BR.UTF-8" is given as "pt_BR"). May be empty.
std::vector<std::string> preferred_ui_languages();

}  // namespace kv_launcher_lib::platform
