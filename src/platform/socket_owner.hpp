#pragma once
// Who owns the other end of a loopback TCP connection. Any local user can
// connect to a loopback port; a server that hands out something personal asks
// this before it answers.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kv_launcher_lib::platform {

using UserId = std::uint32_t;

// The user this process runs as.
UserId current_user_id();

// One end of a TCP connection. IPv4 addresses are written in their IPv6-mapped
// form (::ffff:a.b.c.d), so both families compare alike.
struct TcpEnd {
  std::array<std::uint8_t, 16> address{};
  std::uint16_t port = 0;
  bool operator==(const TcpEnd&) const = default;
};

// The owner of the socket whose own end is `end` and whose other end is
// `other`: for an accepted connection, pass the connection's remote end and
// then its local end to learn who connected. None when no such socket is
// known (it is gone, or the system's socket table cannot be read).
std::optional<UserId> tcp_socket_owner(const TcpEnd& end, const TcpEnd& other);

// The same lookup in one socket table as Linux writes it (/proc/net/tcp or
// /proc/net/tcp6: addresses in hex as the kernel stores them, uid in column 8).
std::optional<UserId> tcp_socket_owner_in(std::string_view table, const TcpEnd& end,
                                          const TcpEnd& other);

}  // namespace kv_launcher_lib::platform
