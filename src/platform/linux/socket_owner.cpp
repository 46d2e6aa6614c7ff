#include "platform/socket_owner.hpp"

#include <unistd.h>

#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kv_launcher_lib::platform {
namespace {

std::optional<std::uint32_t> hex_u32(std::string_view text) {
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "0100007F:1F90" (IPv4) or 32 hex digits and a port (IPv6). The kernel
// prints each 32-bit word of the address as a number in the machine's own byte
// order, so copying the number back into memory restores the address bytes.
std::optional<TcpEnd> parse_end(std::string_view text) {
  auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view hex = text.substr(0, colon);
  auto port = hex_u32(text.substr(colon + 1));
  if (!port || *port > 0xFFFF || (hex.size() != 8 && hex.size() != 32)) return std::nullopt;
  TcpEnd end;
  end.port = static_cast<std::uint16_t>(*port);
  std::size_t offset = 0;
  if (hex.size() == 8) {
    end.address[10] = 0xFF;
    end.address[11] = 0xFF;
    offset = 12;
  }
  for (std::size_t i = 0; i < hex.size(); i += 8) {
    auto word = hex_u32(hex.substr(i, 8));
    if (!word) return std::nullopt;
    std::memcpy(end.address.data() + offset + i / 2, &*word, 4);
  }
  return end;
}

std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

std::optional<std::string> read_table(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

UserId current_user_id() {
  return ::geteuid();
}

std::optional<UserId> tcp_socket_owner_in(std::string_view table, const TcpEnd& end,
                                          const TcpEnd& other) {
  while (!table.empty()) {
    auto lf = table.find('\n');
    std::string_view line = table.substr(0, lf);
    table = lf == std::string_view::npos ? std::string_view{} : table.substr(lf + 1);
    auto f = fields(line);
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
    if (f.size() < 8) continue;
    auto local = parse_end(f[1]);
    auto remote = parse_end(f[2]);
    if (!local || !remote || *local != end || *remote != other) continue;
    std::uint32_t uid = 0;
    auto [ptr, ec] = std::from_chars(f[7].data(), f[7].data() + f[7].size(), uid);
    if (ec != std::errc() || ptr != f[7].data() + f[7].size()) return std::nullopt;
    return uid;
  }
  return std::nullopt;
}

std::optional<UserId> tcp_socket_owner(const TcpEnd& end, const TcpEnd& other) {
  // An IPv6 socket may talk to an IPv4 peer through a mapped address, so both
  // tables can hold the peer's socket.
  for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    auto table = read_table(path);
    if (!table) continue;
    if (auto owner = tcp_socket_owner_in(*table, end, other)) return owner;
  }
  return std::nullopt;
}

}  // namespace kv_launcher_lib::platform
