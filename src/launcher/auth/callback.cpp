/*
 * Serves the loopback HTTP request that completes a browser sign-in. bind_loopback opens the
 * listener, port tells which port it got, and accept_login_callback takes the listener over and
 * blocks for the rest: it waits for a connection from the expected user, reads the request,
 * exchanges the code and state in its target, answers with a small page and emits the result to
 * the application. Asio's asynchronous calls serve to put time limits on accept and read; each is
 * finished on the calling thread before the next step starts.
 */
#include "launcher/auth/callback.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>

#include "base/http/url.hpp"
#include "base/text/utf8.hpp"
#include "launcher/auth/sign_in.hpp"
#include "launcher/state.hpp"
#include "platform/socket_owner.hpp"

namespace kv_launcher_lib::launcher::auth {

// Kept behind a pointer so that a listener can move while the acceptor's reference to io stays
// valid. The acceptor is declared after io and so is destroyed before it.
struct LoginListener::Parts {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor{io};
  LoginLimits limits;
};

namespace {

constexpr std::string_view PAGE_HEAD =
    "<!doctype html><html><head><title>Kelvara Launcher</title></head><body>";
constexpr std::string_view READ_FAILED = "Could not read launcher login callback";

std::string response(std::string_view status_line, std::string_view body) {
  std::string out(status_line);
  // No Content-Length is sent, so the end of the connection marks the end of the body; the socket
  // must be closed after the write.
  out += "\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n\r\n";
  out += body;
  return out;
}

void clear_if_own(AppState& app_state, const std::string& request_id) {
  auto pending = app_state.pending_login->lock();
  // A newer sign-in may have replaced the pending one; its id then differs and it is left alone.
  if (*pending && (*pending)->request_id == request_id) pending->reset();
}

// Runs the context until `done` or the limit; an unfinished operation is then
// cancelled and drained. True when it finished in time.
template <typename Cancel>
bool run_until(asio::io_context& io, std::chrono::milliseconds limit, const bool& done,
               Cancel cancel) {
  // A context that has run out of work stays stopped, and run_for would return at once without
  // this.
  io.restart();
  io.run_for(limit);
  if (done) return true;
  // The cancelled handler is still to run and refers to the caller's locals, so it is drained
  // before returning. Should it set done only now, the result is still false.
  cancel();
  io.restart();
  io.run();
  return false;
}

platform::TcpEnd tcp_end(const asio::ip::tcp::endpoint& endpoint) {
  auto address = endpoint.address();
  auto v6 = address.is_v4() ? asio::ip::make_address_v6(asio::ip::v4_mapped, address.to_v4())
                            : address.to_v6();
  platform::TcpEnd end;
  auto bytes = v6.to_bytes();
  std::copy(bytes.begin(), bytes.end(), end.address.begin());
  end.port = endpoint.port();
  return end;
}

// Whether `caller` owns the socket at the other end of the connection.
bool connected_by(const asio::ip::tcp::socket& socket, platform::UserId caller) {
  asio::error_code remote_error;
  asio::error_code local_error;
  auto remote = socket.remote_endpoint(remote_error);
  auto local = socket.local_endpoint(local_error);
  if (remote_error || local_error) return false;
  auto owner = platform::tcp_socket_owner(tcp_end(remote), tcp_end(local));
  // An owner that cannot be found counts as a stranger.
  return owner && *owner == caller;
}

}  // namespace

LoginListener::LoginListener(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
LoginListener::LoginListener(LoginListener&&) noexcept = default;
LoginListener& LoginListener::operator=(LoginListener&&) noexcept = default;
// Destroying the unique_ptr needs the complete Parts, so these members are defined below it.
LoginListener::~LoginListener() = default;

std::expected<LoginListener, std::string> LoginListener::bind_loopback(LoginLimits limits) {
  auto parts = std::make_unique<Parts>();
  parts->limits = limits;
  asio::error_code ec;
  // Port 0 lets the system pick a free port; the loopback address keeps other machines from
  // connecting.
  asio::ip::tcp::endpoint loopback(asio::ip::address_v4::loopback(), 0);
  parts->acceptor.open(loopback.protocol(), ec);
  // Each step runs only if the one before succeeded, so ec holds the first failure.
  if (!ec) parts->acceptor.bind(loopback, ec);
  if (!ec) parts->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return std::unexpected("Could not start launcher login callback: " + ec.message());
  return LoginListener(std::move(parts));
}

std::expected<std::uint16_t, std::string> LoginListener::port() const {
  asio::error_code ec;
  auto endpoint = parts_->acceptor.local_endpoint(ec);
  if (ec) return std::unexpected("Could not read launcher login callback address: " + ec.message());
  return endpoint.port();
}

void accept_login_callback(LoginListener listener, std::shared_ptr<AppHandle> app,
                           std::string request_id) {
  auto app_state = app->app_state();
  auto& io = listener.parts_->io;
  auto& acceptor = listener.parts_->acceptor;
  const LoginLimits limits = listener.parts_->limits;

  const platform::UserId caller = limits.caller.value_or(platform::current_user_id());
  // One deadline covers all rounds of the loop. With a limit of 60 s and a stranger refused after
  // 20 s, the next accept gets 40 s.
  const auto deadline = std::chrono::steady_clock::now() + limits.accept;
  asio::ip::tcp::socket socket(io);
  asio::error_code accept_error;
  asio::error_code ignored;
  bool in_time = false;
  for (;;) {
    bool accepted = false;
    acceptor.async_accept(socket, [&](const asio::error_code& ec) {
      accepted = true;
      accept_error = ec;
    });
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The time left can be negative once the deadline has passed during an owner lookup, hence the
    // floor of 0.
    in_time = run_until(io, std::max(left, std::chrono::milliseconds(0)), accepted,
                        [&] { acceptor.close(); });
    // The order matters: the owner is looked up only for a connection that was really accepted.
    // Timeouts and accept errors leave the loop too and are told apart below.
    if (!in_time || accept_error || connected_by(socket, caller)) break;
    // Another local user reached the port: that connection must not spend
    // this sign-in, so it is closed unanswered and the wait goes on.
    socket.close(ignored);
  }
  // One connection per sign-in: nothing later is ever served on this port.
  acceptor.close(ignored);
  if (!in_time) {
    clear_if_own(*app_state, request_id);
    emit_login_failed(*app, "Launcher login timed out");
    return;
  }
  if (accept_error) {
    emit_login_failed(*app, "Could not accept login callback: " + accept_error.message());
    return;
  }

  std::array<char, 4096> buffer{};
  bool read_done = false;
  asio::error_code read_error;
  std::size_t read_size = 0;
  socket.async_read_some(asio::buffer(buffer), [&](const asio::error_code& ec, std::size_t n) {
    read_done = true;
    read_error = ec;
    read_size = n;
  });
  // Cancelled, not closed: after a read timeout the failure page still goes out on this socket.
  bool read_in_time = run_until(io, limits.read, read_done, [&] { socket.cancel(ignored); });

  // Stands for a timeout, a read error and an empty read alike, until a request has been read.
  std::expected<LauncherAuthState, std::string> outcome = std::unexpected(std::string(READ_FAILED));
  if (read_in_time && !read_error && read_size > 0) {
    auto parsed =
        parse_auth_callback_url(request_target(std::string_view(buffer.data(), read_size)));
    if (parsed) {
      // The exchange comes before the answer, so the browser waits for it and its page shows the
      // real outcome.
      outcome = exchange_login_code(*app_state, parsed->first, parsed->second);
    } else {
      outcome = std::unexpected(parsed.error());
    }
  }
  std::string page = outcome ? success_response() : failure_response(outcome.error());
  // A failed write is ignored: the outcome is already settled, and the application must hear of it
  // even if the browser has gone.
  asio::write(socket, asio::buffer(page), ignored);
  socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
  if (outcome) {
    nlohmann::ordered_json payload;
    payload["loggedIn"] = true;
    // The user and the expiry are sent as null when unknown, so both keys are present in the
    // payload.
    payload["user"] = outcome->user ? website_trpc_client::to_json(*outcome->user)
                                    : nlohmann::ordered_json(nullptr);
    payload["expiresAt"] =
        outcome->expires_at ? nlohmann::ordered_json(*outcome->expires_at) : nullptr;
    app->emit(COMPLETED_EVENT, payload);
  } else {
    emit_login_failed(*app, outcome.error());
  }
}

std::string request_target(std::string_view bytes) {
  std::string text = base::text::lossy_utf8(bytes);
  std::string_view line(text);
  if (auto lf = line.find('\n'); lf != std::string_view::npos) {
    line = line.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  }
  // "GET /auth/callback?code=a HTTP/1.1" gives the second piece. A line with fewer than two pieces
  // gives an empty target, which parse_auth_callback_url refuses.
  auto pieces = base::text::split_unicode_whitespace(line);
  return pieces.size() > 1 ? std::string(pieces[1]) : std::string();
}

std::expected<std::pair<std::string, std::string>, std::string> parse_auth_callback_url(
    std::string_view target) {
  if (!target.starts_with("/auth/callback"))
    return std::unexpected("Unexpected launcher auth callback path");
  // The target has no scheme or host, so a fixed origin is put before it to make a full URL; just
  // the query is used.
  auto url = base::http::parse_url("http://127.0.0.1" + std::string(target));
  if (!url) return std::unexpected("Invalid launcher auth callback URL");
  auto pairs = base::http::form_pairs(url->query);
  auto first = [&](std::string_view key) -> std::optional<std::string> {
    for (auto& [k, v] : pairs) {
      // The first of repeated keys wins: "code=a&code=b" gives "a". An empty first value is
      // refused below even if a later one has text.
      if (k == key) return v;
    }
    return std::nullopt;
  };
  auto code = first("code");
  if (!code || code->empty()) return std::unexpected("Launcher auth callback is missing code");
  auto state = first("state");
  if (!state || state->empty()) return std::unexpected("Launcher auth callback is missing state");
  return std::pair{std::move(*code), std::move(*state)};
}

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // A single pass over the input, so the ampersands written here are not escaped again.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string success_response() {
  return response(
      "HTTP/1.1 200 OK",
      std::string(PAGE_HEAD) +
          "<h1>Login complete</h1><p>You can return to Kelvara Launcher.</p></body></html>");
}

std::string failure_response(std::string_view message) {
  // The message can be any error text, so it is escaped before it joins the markup.
  return response("HTTP/1.1 400 Bad Request", std::string(PAGE_HEAD) + "<h1>Login failed</h1><p>" +
                                                  escape_html(message) + "</p></body></html>");
}

}  // namespace kv_launcher_lib::launcher::auth
