#pragma once

namespace kv_launcher_lib::shell::gtk {

// Name of the script-message handler the page posts its calls to.
inline constexpr const char* BRIDGE_HANDLER = "kv";

// The bridge's page script (ui/src/bridge/inject), built with the page and
// embedded at build time; injected at document start into the application's page.
extern const char* const BRIDGE_SCRIPT;

}  // namespace kv_launcher_lib::shell::gtk
