#pragma once
// A real HTTP server on 127.0.0.1 (port chosen by the system) for tests, the
// benchmarks and the README's run command. Routes are cpp-httplib handlers.
#include <httplib.h>

#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace kv_test {

class FakeHttpServer {
 public:
  FakeHttpServer() = default;
  ~FakeHttpServer() { stop(); }
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  httplib::Server& server() { return server_; }

  // Binds and starts serving; returns the origin "http://127.0.0.1:PORT". When
  // the port cannot be had, nothing is served, port() is -1 and bind_error()
  // tells why.
  std::string start(int port = 0) {
    // Only SO_REUSEADDR (a port left in TIME_WAIT can be taken again). The
    // library's default also sets SO_REUSEPORT, with which a second server
    // binds a port that another one holds and the two answer at random.
    server_.set_socket_options([](socket_t sock) {
      int yes = 1;
      ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    errno = 0;
    port_ = port == 0 ? server_.bind_to_any_port("127.0.0.1")
                      : (server_.bind_to_port("127.0.0.1", port) ? port : -1);
    if (port_ < 0) {
      bind_error_ = errno;
      return origin();
    }
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return origin();
  }

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }
  int bind_error() const { return bind_error_; }

  void stop() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = -1;
  int bind_error_ = 0;
};

// For the stand-in programs: serves on `port` of 127.0.0.1, or tells why it
// cannot and ends the program with status 1 (a port that another set of
// stand-ins holds is refused, never shared).
template <class Server>
std::string start_or_exit(Server& server, int port, const char* program) {
  std::string origin = server.start(port);
  if (server.port() < 0) {
    int err = server.bind_error();
    const char* why = err == EADDRINUSE ? "the port is already in use (is another set of "
                                          "stand-ins running?)"
                      : err != 0        ? std::strerror(err)
                                        : "the port is not available";
    std::fprintf(stderr, "%s: cannot listen on 127.0.0.1:%d: %s\n", program, port, why);
    std::exit(1);
  }
  return origin;
}

// For the stand-in programs: blocks until SIGINT or SIGTERM arrives.
inline void wait_for_termination() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  int sig = 0;
  sigwait(&set, &sig);
}

}  // namespace kv_test
