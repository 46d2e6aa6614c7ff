/*
 * Runs http::browse against a local server whose routes redirect in different ways, and checks the
 * final status it reports, how many redirects it takes and which schemes it refuses. The fixture
 * registers the routes, starts the server and records what reaches /callback, so a test can tell
 * that the last page was really requested.
 */
#include "base/http/browse.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "fakes/fake_http_server.hpp"

namespace http = kv_launcher_lib::base::http;

namespace {

class BrowseTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so the callback count starts at zero every
  // time.
  void SetUp() override {
    auto& s = fake_.server();
    s.Get("/start", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/middle", 302);
    });
    s.Get("/middle", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/callback?code=abc", 303);
    });
    s.Get("/callback", [this](const httplib::Request& req, httplib::Response& res) {
      callback_code_ = req.get_param_value("code");
      ++callback_hits_;
      res.set_content("<html>signed in</html>", "text/html");
    });
    s.Get("/gone", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/missing", 302);
    });
    s.Get("/loop",
          [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop", 302); });
    s.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("file:///etc/passwd", 302);
    });
    // The number in the path is the count of redirects still to come: /chain/2 goes to /chain/1,
    // then to /chain/0, which answers 200 with "end".
    s.Get(R"(/chain/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      int n = std::stoi(req.matches[1]);
      if (n == 0) {
        res.set_content("end", "text/plain");
      } else {
        res.set_redirect("/chain/" + std::to_string(n - 1), 302);
      }
    });
    origin_ = fake_.start();
  }

  kv_test::FakeHttpServer fake_;
  std::string origin_;
  std::string callback_code_;
  std::atomic<int> callback_hits_{0};
};

TEST_F(BrowseTest, FollowsRedirectsToTheFinalPage) {
  auto status = http::browse(origin_ + "/start");
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, 200);
  EXPECT_EQ(callback_hits_.load(), 1);
  EXPECT_EQ(callback_code_, "abc");
}

TEST_F(BrowseTest, ReportsTheFinalStatusEvenWhenItIsAnError) {
  // No route serves /missing, so the server answers 404. That is still a completed visit: the
  // status is the value, not an error.
  auto status = http::browse(origin_ + "/gone");
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, 404);
}

TEST_F(BrowseTest, AllowsTenRedirectsButNotEleven) {
  auto ten = http::browse(origin_ + "/chain/10");
  ASSERT_TRUE(ten) << ten.error();
  EXPECT_EQ(*ten, 200);
  // One redirect more than the limit fails, and so does a loop that never reaches a page.
  EXPECT_FALSE(http::browse(origin_ + "/chain/11"));
  EXPECT_FALSE(http::browse(origin_ + "/loop"));
}

TEST_F(BrowseTest, RefusesSchemesOtherThanHttpAndHttps) {
  // The first request is plain http; the refusal has to come from checking the redirect's target
  // as well as the address passed in.
  auto redirected = http::browse(origin_ + "/to-file");
  ASSERT_FALSE(redirected);
  EXPECT_FALSE(redirected.error().empty());
  EXPECT_FALSE(http::browse("file:///etc/passwd"));
}

TEST(Browse, ReportsAnUnreachableAddress) {
  // Starting and then stopping a server yields an origin with a real port where nothing listens
  // any more.
  kv_test::FakeHttpServer closed;
  std::string origin = closed.start();
  closed.stop();
  auto status = http::browse(origin + "/");
  ASSERT_FALSE(status);
  // The message has to name the host that could not be reached.
  EXPECT_NE(status.error().find("127.0.0.1"), std::string::npos);
}

}  // namespace
