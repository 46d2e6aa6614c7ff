// Hostile stand-in for all three remote services on loopback, for trying the
// launcher against replies that must not crash it, exhaust the machine or hold
// it waiting.
//
//   kv-fake-hostile deep|endless|gzip-bomb|trickle|cut-headers|long-text [--depth N]
//                   [--gap-ms N] [--good-manifest] [PORT]
//
// `trickle` sends each well-formed reply one byte every --gap-ms (4000 by
// default); `cut-headers` closes every connection inside the reply's headers;
// `long-text` fills well-formed replies with one 8 MB number or long texts.
// Point the update service, the website and the game services at its origin.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "fake_hostile.hpp"
#include "fake_http_server.hpp"

namespace {

template <class Server>
void serve_until_terminated(Server& server, int port) {
  const std::string origin = kv_test::start_or_exit(server, port, "kv-fake-hostile");
  std::printf("hostile stand-in on %s\n", origin.c_str());
  std::fflush(stdout);
  kv_test::wait_for_termination();
}

}  // namespace

int main(int argc, char** argv) {
  const std::map<std::string, kv_test::Hostility> modes = {
      {"deep", kv_test::Hostility::Deep},
      {"endless", kv_test::Hostility::Endless},
      {"gzip-bomb", kv_test::Hostility::GzipBomb},
      {"trickle", kv_test::Hostility::Trickle},
      {"cut-headers", kv_test::Hostility::CutHeaders},
      {"long-text", kv_test::Hostility::LongText},
  };
  kv_test::HostileOptions options;
  int port = 0;
  bool mode_given = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (auto mode = modes.find(a); mode != modes.end()) {
      options.how = mode->second;
      mode_given = true;
    } else if (a == "--depth" && i + 1 < argc) {
      options.depth = std::strtoull(argv[++i], nullptr, 10);
    } else if (a == "--gap-ms" && i + 1 < argc) {
      options.gap = std::chrono::milliseconds(std::strtoll(argv[++i], nullptr, 10));
    } else if (a == "--good-manifest") {
      options.hostile_manifest = false;
    } else {
      port = std::atoi(argv[i]);
    }
  }
  if (!mode_given) {
    std::fprintf(stderr,
                 "usage: kv-fake-hostile deep|endless|gzip-bomb|trickle|cut-headers|long-text "
                 "[--depth N] "
                 "[--gap-ms N] [--good-manifest] [PORT]\n");
    return 2;
  }
  if (options.how == kv_test::Hostility::CutHeaders) {
    kv_test::RawReplyServer cut([good = !options.hostile_manifest](const std::string& head) {
      return kv_test::cut_headers_reply(head, good);
    });
    serve_until_terminated(cut, port);
  } else {
    kv_test::FakeHttpServer hostile;
    kv_test::serve_hostile(hostile.server(), options);
    serve_until_terminated(hostile, port);
  }
  return 0;
}
