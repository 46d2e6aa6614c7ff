#pragma once
// The one-shot loopback listener of a browser sign-in: bound on 127.0.0.1 with
// a port of the system's choosing, it serves exactly one connection (the
// browser's redirect), answers with a small page and closes.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "launcher/app_handle.hpp"
#include "launcher/auth/pending_login.hpp"

namespace asio {
class io_context;
}

namespace kv_launcher_lib::launcher::auth {

// Owns its own I/O context, so that waiting on it never holds a pool thread.
class LoginListener {
 public:
  // "Could not start launcher login callback: ..." on failure. `limits` bound
  // the waits of the callback that takes this listener.
  static std::expected<LoginListener, std::string> bind_loopback(LoginLimits limits);
  LoginListener(LoginListener&&) noexcept;
  LoginListener& operator=(LoginListener&&) noexcept;
  ~LoginListener();

  // "Could not read launcher login callback address: ..." on failure.
  std::expected<std::uint16_t, std::string> port() const;

  struct Parts;

 private:
  explicit LoginListener(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
  friend void accept_login_callback(LoginListener, std::shared_ptr<AppHandle>, std::string);
};

// Waits for the browser, reads its request, runs the code exchange, answers the
// browser and emits launcher-auth://completed or launcher-auth://failed. Blocks
// the calling thread until done; give it a thread of its own.
void accept_login_callback(LoginListener listener, std::shared_ptr<AppHandle> app,
                           std::string request_id);

// The request target of the first request line (empty when there is none).
std::string request_target(std::string_view bytes);
// (code, state) of "/auth/callback?code=..&state=..", or the failure message.
std::expected<std::pair<std::string, std::string>, std::string> parse_auth_callback_url(
    std::string_view target);
std::string escape_html(std::string_view text);
std::string success_response();
std::string failure_response(std::string_view message);

}  // namespace kv_launcher_lib::launcher::auth
