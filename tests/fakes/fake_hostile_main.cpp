// Hostile stand-in for all three remote services on loopback, for trying the
// launcher against replies that must not crash it or exhaust the machine.
//
//   kv-fake-hostile deep|endless|gzip-bomb [--depth N] [--good-manifest] [PORT]
//
// Point the update service, the website and the game services at its origin.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fake_hostile.hpp"
#include "fake_http_server.hpp"

int main(int argc, char** argv) {
  kv_test::HostileOptions options;
  int port = 0;
  bool mode_given = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "deep" || a == "endless" || a == "gzip-bomb") {
      options.how = a == "deep"      ? kv_test::Hostility::Deep
                    : a == "endless" ? kv_test::Hostility::Endless
                                     : kv_test::Hostility::GzipBomb;
      mode_given = true;
    } else if (a == "--depth" && i + 1 < argc) {
      options.depth = std::strtoull(argv[++i], nullptr, 10);
    } else if (a == "--good-manifest") {
      options.hostile_manifest = false;
    } else {
      port = std::atoi(argv[i]);
    }
  }
  if (!mode_given) {
    std::fprintf(stderr,
                 "usage: kv-fake-hostile deep|endless|gzip-bomb [--depth N] [--good-manifest] "
                 "[PORT]\n");
    return 2;
  }
  kv_test::FakeHttpServer hostile;
  kv_test::serve_hostile(hostile.server(), options);
  std::string origin = hostile.start(port);
  if (hostile.port() < 0) {
    std::fprintf(stderr, "kv-fake-hostile: could not listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  std::printf("hostile stand-in on %s\n", origin.c_str());
  std::fflush(stdout);
  kv_test::wait_for_termination();
  return 0;
}
