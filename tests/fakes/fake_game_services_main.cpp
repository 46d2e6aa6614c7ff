// Stand-in game-services API alone on loopback (for `--game-services` runs such
// as the idle benchmark; kv-fake-website serves the same API below its origin):
// moving player counts and open sessions under "/api/v2".
//
//   kv-fake-game-services [PORT]      (default 47803)
#include <cstdio>
#include <cstdlib>

#include "fake_game_services.hpp"
#include "fake_http_server.hpp"

int main(int argc, char** argv) {
  int port = argc > 1 ? std::atoi(argv[1]) : 47803;
  kv_test::FakeHttpServer game_services;
  kv_test::serve_game_services(game_services.server());
  std::string origin = kv_test::start_or_exit(game_services, port, "kv-fake-game-services");
  std::printf("game services stand-in on %s\n", origin.c_str());
  std::fflush(stdout);
  kv_test::wait_for_termination();
  return 0;
}
