// The stand-in services refuse a port that is already held, with a message,
// instead of sharing it with the holder (two sets would answer at random).
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "fakes/fake_http_server.hpp"

namespace {

struct Outcome {
  int status = -1;
  std::string output;
};

Outcome run(const std::string& cmd) {
  Outcome out;
  FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.output.append(buf, n);
  int status = ::pclose(p);
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

}  // namespace

TEST(StandIns, RefuseAPortThatIsHeld) {
  kv_test::FakeHttpServer holder;
  holder.start();
  ASSERT_GT(holder.port(), 0);
  const std::string port = std::to_string(holder.port());

  kv_test::FakeHttpServer second;
  second.start(holder.port());
  EXPECT_EQ(second.port(), -1);
  EXPECT_EQ(second.bind_error(), EADDRINUSE);

  for (std::string program : {"kv-fake-services", "kv-fake-game-services", "kv-fake-website"}) {
    SCOPED_TRACE(program);
    // Bounded: a stand-in that took the port would serve until killed.
    Outcome out = run("timeout 20 " KV_BINARY_DIR "/tests/" + program + " " + port);
    EXPECT_EQ(out.status, 1) << out.output;
    EXPECT_EQ(out.output, program + ": cannot listen on 127.0.0.1:" + port +
                              ": the port is already in use (is another set of stand-ins "
                              "running?)\n");
  }
}
