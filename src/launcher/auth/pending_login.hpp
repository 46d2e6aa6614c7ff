#pragma once
// The browser sign-in that waits for its callback; lives only in memory.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace kv_launcher_lib::launcher::auth {

struct PendingLauncherLogin {
  std::string request_id;
  std::string code_verifier;  // secret: never logged, never in an error text
  std::string redirect_uri;
  std::string expires_at;  // RFC 3339, as the website sent it
};

// How long the callback listener waits: for the browser to come back, and for
// the request once it has connected; and whose connections it serves.
struct LoginLimits {
  std::chrono::milliseconds accept{std::chrono::seconds(600)};
  std::chrono::milliseconds read{std::chrono::seconds(5)};
  // The user whose browser may call back; none means the user this process
  // runs as. Connections of any other user are dropped unanswered.
  std::optional<std::uint32_t> caller;
};

}  // namespace kv_launcher_lib::launcher::auth
