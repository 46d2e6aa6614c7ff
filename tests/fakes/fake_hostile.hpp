#pragma once
// A hostile stand-in for all three remote services at once (update service,
// website, game services under "/api/v2"): every reply is one of the shapes a
// broken or malicious service can send to exhaust a client. The manifest can
// stay well-formed so that the launcher goes on to ask for news.
#include <httplib.h>
#include <zlib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "fake_manifest.hpp"

namespace kv_test {

enum class Hostility {
  Deep,        // arrays nested `depth` levels deep, as a complete document
  Endless,     // a body that never ends
  GzipBomb,    // a gzip stream that never ends and inflates about a thousandfold
  Trickle,     // a well-formed reply, one byte every `gap`: never a stall, never an end in time
  CutHeaders,  // "HTTP/1.1 200 OK\r\nContent-Ty", then the connection closes
  // Well-formed replies whose numbers and texts fill them: a number of 8 MB
  // where a count, an id or a version belongs, a manifest of 21 long keys of no
  // known title, and the website's errors with a message of 1 MB.
  LongText,
};

struct HostileOptions {
  Hostility how = Hostility::Deep;
  std::size_t depth = 200000;
  bool hostile_manifest = true;
  // Just under the start-up manifest's stall limit; tests with smaller limits pass their own.
  std::chrono::milliseconds gap{4000};
};

inline constexpr const char* CUT_HEADERS_REPLY = "HTTP/1.1 200 OK\r\nContent-Ty";

namespace hostile_detail {

// Wraps the hostile part the way each service's envelope expects, so that a
// reader gets as far into it as the reply's shape allows.
inline std::string deep_document(std::size_t depth, const std::string& before,
                                 const std::string& after) {
  std::string body = before;
  body.append(depth, '[');
  body.append(depth, ']');
  return body + after;
}

// "[0,0,0,..." in pieces of 64 KiB, for as long as the client reads.
inline void serve_endless(httplib::Response& res) {
  // A content type the server library does not compress on its own.
  res.set_chunked_content_provider("application/octet-stream",
                                   [](std::size_t offset, httplib::DataSink& sink) {
                                     std::string piece;
                                     if (offset == 0) piece = "[";
                                     while (piece.size() < 64 * 1024) piece += "0,";
                                     return sink.write(piece.data(), piece.size());
                                   });
}

inline void serve_gzip_bomb(httplib::Response& res) {
  auto stream = std::make_shared<z_stream>();
  *stream = {};
  deflateInit2(stream.get(), Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  res.set_header("Content-Encoding", "gzip");
  res.set_chunked_content_provider(
      "application/octet-stream",
      [stream](std::size_t offset, httplib::DataSink& sink) {
        std::string input = offset == 0 ? "[" : "";
        while (input.size() < 1024 * 1024) input += "0,";
        std::string output(64 * 1024, '\0');
        stream->next_in = reinterpret_cast<Bytef*>(input.data());
        stream->avail_in = static_cast<uInt>(input.size());
        while (stream->avail_in > 0) {
          stream->next_out = reinterpret_cast<Bytef*>(output.data());
          stream->avail_out = static_cast<uInt>(output.size());
          deflate(stream.get(), Z_NO_FLUSH);
          std::size_t produced = output.size() - stream->avail_out;
          if (produced > 0 && !sink.write(output.data(), produced)) return false;
        }
        return true;
      },
      [stream](bool) { deflateEnd(stream.get()); });
}

// `body` with a stated length, one byte every `gap`.
inline void serve_trickle(httplib::Response& res, std::string body, std::chrono::milliseconds gap) {
  const std::size_t size = body.size();
  res.set_content_provider(
      size, "application/octet-stream",
      [body = std::move(body), gap](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        std::this_thread::sleep_for(gap);
        return sink.write(body.data() + offset, 1);
      });
}

// Blank space in front of a document is still the same JSON; it keeps a
// trickled reply going far longer than any client's deadline.
inline std::string padded(const std::string& document) {
  constexpr std::size_t SIZE = 1024;
  return std::string(document.size() < SIZE ? SIZE - document.size() : 0, ' ') + document;
}

// Just under the clients' body cap, so that each reply is read whole.
inline constexpr std::size_t LONG_REPLY_BYTES = 8 * 1024 * 1024 - 4096;

// `open`, then digits until the reply is LONG_REPLY_BYTES long, then `close`.
inline std::string long_number(const std::string& open, const std::string& close) {
  return open + std::string(LONG_REPLY_BYTES - open.size() - close.size(), '1') + close;
}

// A manifest of 21 entries, each under a key of no known title that takes a
// twenty-first of the reply: one more than the start-up names.
inline std::string long_keys_manifest() {
  constexpr std::size_t KEYS = 21;
  std::string body = R"({"error":false,"msg":null,"data":[)";
  for (std::size_t i = 0; i < KEYS; ++i) {
    if (i > 0) body.push_back(',');
    body += R"({"key":"old_)" + std::to_string(i) + "_" +
            std::string(LONG_REPLY_BYTES / KEYS - 32, 'k') + R"("})";
  }
  return body + "]}";
}

inline std::string long_error_message() {
  return R"({"error":{"message":")" + std::string(1024 * 1024, 'm') + R"(","code":"E"}})";
}

inline void serve_long_text(httplib::Server& server, bool hostile_manifest) {
  const auto answer = [](int status, std::string body) {
    return [status, body = std::move(body)](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, "application/json");
    };
  };
  server.Get("/manifest",
             answer(200, hostile_manifest ? long_keys_manifest() : fake_manifest_reply()));
  server.Get(
      R"(/titles/[^/]+/news)",
      answer(200, long_number(R"({"error":false,"msg":null,"data":[{"id":)", R"(,"data":{}}]})")));
  server.Get(R"(/launcher/updates/.*)", answer(200, long_number(R"({"version":)", "}")));
  // A query meets an error in a successful reply, a mutation one in a failed reply.
  server.Get(R"(/api/trpc/.*)", answer(200, long_error_message()));
  server.Post(R"(/api/trpc/.*)", answer(500, long_error_message()));
  server.Get(R"(/api/v2/data/players_count)", answer(200, long_number("[[1,", "]]")));
  server.Get(R"(/api/v2/titles/[^/]+/sessions)",
             answer(200, long_number(R"({"amount":1,"data":[[1,1,8,)", ",null]]}")));
}

}  // namespace hostile_detail

// A TCP socket listening on 127.0.0.1:`port` (0: one the system picks) with
// room for `backlog` connections not yet accepted, and the address it got;
// `fd` -1 with errno set when the port cannot be had.
struct LoopbackListener {
  int fd = -1;
  sockaddr_in address{};
  int port() const { return ntohs(address.sin_port); }
};

inline LoopbackListener listen_on_loopback(int port, int backlog) {
  LoopbackListener listener;
  listener.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener.fd < 0) return listener;
  // A port left in TIME_WAIT can be taken again.
  int yes = 1;
  ::setsockopt(listener.fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  listener.address.sin_family = AF_INET;
  listener.address.sin_port = htons(static_cast<std::uint16_t>(port));
  listener.address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof listener.address;
  if (::bind(listener.fd, reinterpret_cast<sockaddr*>(&listener.address), len) != 0 ||
      ::listen(listener.fd, backlog) != 0 ||
      ::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&listener.address), &len) != 0) {
    const int error = errno;
    ::close(listener.fd);
    errno = error;
    return {};
  }
  return listener;
}

// Answers every request with the bytes `reply` gives for its request head and
// closes the connection: for replies that no HTTP server library sends, such as
// one cut off inside its headers. One connection at a time.
class RawReplyServer {
 public:
  explicit RawReplyServer(std::function<std::string(const std::string& head)> reply)
      : reply_(std::move(reply)) {}
  ~RawReplyServer() { stop(); }
  RawReplyServer(const RawReplyServer&) = delete;
  RawReplyServer& operator=(const RawReplyServer&) = delete;

  std::string start(int port = 0) {
    const LoopbackListener listener = listen_on_loopback(port, 16);
    if (listener.fd < 0) {
      bind_error_ = errno;
      return origin();
    }
    fd_ = listener.fd;
    port_ = listener.port();
    thread_ = std::thread([this] { serve(); });
    return origin();
  }

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }
  int bind_error() const { return bind_error_; }

  void stop() {
    if (fd_ < 0) return;
    ::shutdown(fd_, SHUT_RDWR);  // ends a waiting accept
    thread_.join();
    ::close(fd_);
    fd_ = -1;
  }

 private:
  void serve() {
    for (;;) {
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;
      }
      timeval limit{2, 0};
      ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      std::string out = reply_(read_request(c));
      ::send(c, out.data(), out.size(), MSG_NOSIGNAL);
      // An orderly close: the request was read whole and the client's own close
      // is awaited, so the client sees the end of the stream, not a reset.
      ::shutdown(c, SHUT_WR);
      char buf[4096];
      while (::recv(c, buf, sizeof buf, 0) > 0) {
      }
      ::close(c);
    }
  }

  // The request head; its body, if it states a length, is read and dropped.
  static std::string read_request(int c) {
    std::string data;
    char buf[4096];
    std::size_t end;
    while ((end = data.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) return data;
      data.append(buf, static_cast<std::size_t>(n));
    }
    std::string head = data.substr(0, end + 4);
    std::size_t body = 0;
    for (std::string name : {"Content-Length: ", "content-length: "}) {
      if (auto at = head.find(name); at != std::string::npos)
        body = std::strtoull(head.c_str() + at + name.size(), nullptr, 10);
    }
    for (std::size_t got = data.size() - head.size(); got < body;) {
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    return head;
  }

  std::function<std::string(const std::string&)> reply_;
  int fd_ = -1;
  int port_ = -1;
  int bind_error_ = 0;
  std::thread thread_;
};

// Every reply cut inside its headers, but a whole manifest when
// `good_manifest` is set, so that the launcher goes online and asks for more.
inline std::string cut_headers_reply(const std::string& head, bool good_manifest) {
  if (good_manifest && head.starts_with("GET /manifest ")) {
    std::string body = fake_manifest_reply();
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  }
  return CUT_HEADERS_REPLY;
}

inline void serve_hostile(httplib::Server& server, const HostileOptions& options) {
  if (options.how == Hostility::LongText) {
    hostile_detail::serve_long_text(server, options.hostile_manifest);
    return;
  }
  auto hostile = [options](const std::string& before, const std::string& after) {
    return [options, before, after](const httplib::Request&, httplib::Response& res) {
      switch (options.how) {
        case Hostility::Deep:
          res.set_content(hostile_detail::deep_document(options.depth, before, after),
                          "application/octet-stream");
          break;
        case Hostility::Endless: hostile_detail::serve_endless(res); break;
        case Hostility::GzipBomb: hostile_detail::serve_gzip_bomb(res); break;
        case Hostility::Trickle:
          hostile_detail::serve_trickle(res, hostile_detail::padded(before + "[]" + after),
                                        options.gap);
          break;
        case Hostility::CutHeaders:       // served by RawReplyServer
        case Hostility::LongText: break;  // served by serve_long_text
      }
    };
  };
  auto envelope = hostile(R"({"error":false,"msg":null,"data":)", "}");
  if (options.hostile_manifest && options.how == Hostility::Trickle) {
    // The real manifest, well-formed: only its pace is hostile.
    server.Get("/manifest", [options](const httplib::Request&, httplib::Response& res) {
      hostile_detail::serve_trickle(res, fake_manifest_reply(), options.gap);
    });
  } else if (options.hostile_manifest) {
    server.Get("/manifest", envelope);
  } else {
    server.Get("/manifest", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(fake_manifest_reply(), "application/json");
    });
  }
  server.Get(R"(/titles/[^/]+/news)", envelope);
  server.Get(R"(/launcher/updates/.*)",
             [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
  auto trpc = hostile(R"({"result":{"data":{"json":)", "}}}");
  server.Get(R"(/api/trpc/.*)", trpc);
  server.Post(R"(/api/trpc/.*)", trpc);
  server.Get(R"(/api/v2/data/players_count)", hostile("", ""));
  server.Get(R"(/api/v2/titles/[^/]+/sessions)", hostile(R"({"amount":1,"data":)", "}"));
}

}  // namespace kv_test
