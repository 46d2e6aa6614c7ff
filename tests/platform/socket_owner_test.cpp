/*
 * Looks up which user owns one end of a TCP connection, first in fixed table text and then in the
 * running kernel's tables. The helpers bring IPv4 and IPv6 endpoints into one 16-byte form, so
 * both kinds can be compared. The lookup takes the end whose owner is wanted first and its peer
 * second; exchanging them asks for the other side's owner.
 */
#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "platform/socket_owner.hpp"

using namespace kv_launcher_lib;

namespace {

platform::TcpEnd end_of(const asio::ip::tcp::endpoint& e) {
  auto a = e.address();
  auto v6 = a.is_v4() ? asio::ip::make_address_v6(asio::ip::v4_mapped, a.to_v4()) : a.to_v6();
  platform::TcpEnd out;
  auto bytes = v6.to_bytes();
  std::copy(bytes.begin(), bytes.end(), out.address.begin());
  out.port = e.port();
  return out;
}

platform::TcpEnd loopback(std::uint16_t port) {
  return end_of({asio::ip::address_v4::loopback(), port});
}

}  // namespace

TEST(SocketOwner, SocketTablesNameTheOwnerOfTheMatchingConnection) {
  // A listener on 8080, a client at 50000 owned by 1001 and the server's end
  // owned by 1000; an IPv6 socket of 1002 talking to 8080 from 50001.
  const std::string tcp =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
      "timeout inode\n"
      "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000   "
      "     0 11 1 0000000000000000 100 0 0 10 0\n"
      "   1: 0100007F:C350 0100007F:1F90 01 00000000:00000000 00:00000000 00000000  1001   "
      "     0 12 1 0000000000000000 20 4 30 10 -1\n"
      "   2: 0100007F:1F90 0100007F:C350 01 00000000:00000000 00:00000000 00000000  1000   "
      "     0 13 1 0000000000000000 20 4 30 10 -1\n";
  // An IPv6 address is four 32-bit words, each with its bytes reversed, so FFFF0000 stands for 00
  // 00 FF FF, the end of the mapped prefix.
  const std::string tcp6 =
      "  sl  local_address                         remote_address                        st "
      "tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 0000000000000000FFFF00000100007F:C351 0000000000000000FFFF00000100007F:1F90 01 "
      "00000000:00000000 00:00000000 00000000  1002        0 14 1 0000000000000000 20 4 30 10 "
      "-1\n";
  EXPECT_EQ(platform::tcp_socket_owner_in(tcp, loopback(50000), loopback(8080)), 1001u);
  EXPECT_EQ(platform::tcp_socket_owner_in(tcp, loopback(8080), loopback(50000)), 1000u);
  EXPECT_EQ(platform::tcp_socket_owner_in(tcp6, loopback(50001), loopback(8080)), 1002u);
  // Port 50001 appears only in the IPv6 text, and the next line's peer port 8081 in neither: both
  // ends must match a row.
  EXPECT_EQ(platform::tcp_socket_owner_in(tcp, loopback(50001), loopback(8080)), std::nullopt);
  EXPECT_EQ(platform::tcp_socket_owner_in(tcp, loopback(50000), loopback(8081)), std::nullopt);
  // Text that does not parse gives no owner rather than an exception.
  EXPECT_EQ(platform::tcp_socket_owner_in("garbage\n\n   0: zz:1 0:0 01 0 0 0 7", loopback(1),
                                          loopback(2)),
            std::nullopt);
}

TEST(SocketOwner, OwnConnectionIsFoundInTheKernelsTable) {
  asio::io_context io;
  // Port 0 lets the system pick a free one. The kernel completes the connection from the listen
  // queue, so connect and accept can follow each other on one thread.
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
  asio::ip::tcp::socket client(io);
  client.connect(acceptor.local_endpoint());
  asio::ip::tcp::socket server(io);
  acceptor.accept(server);
  // Seen from the server, the remote end is the client's socket, which this process opened.
  EXPECT_EQ(
      platform::tcp_socket_owner(end_of(server.remote_endpoint()), end_of(server.local_endpoint())),
      platform::current_user_id());

  // The same through an IPv6 socket that reaches the IPv4 listener.
  asio::ip::tcp::socket mapped(io);
  mapped.open(asio::ip::tcp::v6());
  mapped.connect({asio::ip::make_address_v6(asio::ip::v4_mapped, asio::ip::address_v4::loopback()),
                  acceptor.local_endpoint().port()});
  asio::ip::tcp::socket second(io);
  acceptor.accept(second);
  // The accepted IPv4 socket and the IPv6 client describe their ends differently; the mapped form
  // makes them match.
  EXPECT_EQ(
      platform::tcp_socket_owner(end_of(second.remote_endpoint()), end_of(second.local_endpoint())),
      platform::current_user_id());
}
