// Stand-in update service on loopback for running the launcher without a
// deployment: an online manifest with no updates, news in several languages, no newer release.
//
//   kv-fake-services [PORT]      (default 47801, the build's default origin)
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "catalogue/known_title.hpp"
#include "fake_http_server.hpp"
#include "fake_manifest.hpp"
#include "fake_news.hpp"

int main(int argc, char** argv) {
  int port = argc > 1 ? std::atoi(argv[1]) : 47801;
  kv_test::FakeHttpServer update_service;
  auto& s = update_service.server();
  s.Get("/manifest", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(kv_test::fake_manifest_reply(), "application/json");
  });
  s.Get(R"(/titles/([a-z0-9_]+)/news)", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(kv_test::fake_news_reply(req.matches[1]), "application/json");
  });
  s.Get(R"(/launcher/updates/.*)",
        [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
  std::string origin = kv_test::start_or_exit(update_service, port, "kv-fake-services");
  std::printf("update service stand-in on %s\n", origin.c_str());
  std::fflush(stdout);
  kv_test::wait_for_termination();
  return 0;
}
