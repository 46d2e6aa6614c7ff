#pragma once

namespace kv_shell {

// Name of the script-message handler the page posts its calls to.
inline constexpr const char* BRIDGE_HANDLER = "kv";

// Injected at document start into the application's page: window.__KV__ with
// invoke(cmd, args) -> Promise and listen(event, handler) -> Promise<unlisten>,
// the receiving end of native events, and the opener's link-click rule.
extern const char* const BRIDGE_SCRIPT;

}  // namespace kv_shell
