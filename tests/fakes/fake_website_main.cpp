// Stand-in website on loopback for running the launcher without a deployment:
// the sign-in procedures, a login page whose button signs in a fixed user, and
// the game-services API below "/api/v2" of the same origin.
//
//   kv-fake-website [PORT] [--auto-approve]     (default 47802, the build's default origin)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fake_game_services.hpp"
#include "fake_http_server.hpp"
#include "fake_website.hpp"

int main(int argc, char** argv) {
  int port = 47802;
  bool auto_approve = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--auto-approve")
      auto_approve = true;
    else
      port = std::atoi(argv[i]);
  }
  if (sodium_init() < 0) return 1;
  kv_test::FakeWebsite website(auto_approve);
  kv_test::serve_game_services(website.server());
  std::string origin = kv_test::start_or_exit(website, port, "kv-fake-website");
  std::printf("website stand-in on %s\n", origin.c_str());
  std::fflush(stdout);
  kv_test::wait_for_termination();
  return 0;
}
