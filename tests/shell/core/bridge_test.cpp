/*
 * Sends raw JSON messages to a `Bridge` and checks both the answer and what happened to the test
 * app handle: its locale, emitted events and opened URLs. Each message carries a window label and
 * page address, which decide together with the granted list whether a command runs. Answers arrive
 * through a callback that the fixture collects. The last test uses `Reply` alone to pin down the
 * rule of one answer per call.
 */
#include "shell/core/bridge.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/test_app_handle.hpp"

using namespace kv_launcher_lib::shell::core;
using nlohmann::json;

namespace {

// Lists shell commands only. `is_debug_build` is absent and still answered, so application
// commands do not depend on this list.
constexpr std::string_view GRANTED[] = {"i18n:current_locale", "i18n:set_locale", "event:listen",
                                        "event:emit",          "opener:open_url", "app:version",
                                        "window:theme"};

// GoogleTest builds a new fixture for each test, so recorded events and opened URLs start out
// empty.
class BridgeTest : public ::testing::Test {
 protected:
  // Sends one message from `page` in window `label` and returns the answers
  // the page received (exactly one is expected).
  std::vector<json> send(const std::string& message, std::string_view page = "kv://app/index.html",
                         std::string_view label = "main") {
    // Shared with the callback, so an answer arriving after `send` has returned would not write
    // into a dead local.
    auto answers = std::make_shared<std::vector<json>>();
    bridge_.handle(message, label, page,
                   [answers](std::string envelope) { answers->push_back(json::parse(envelope)); });
    // Returns a copy of what has arrived by now; a later answer would not be in it.
    return *answers;
  }
  json call(const json& message) {
    auto answers = send(message.dump());
    EXPECT_EQ(answers.size(), 1u) << message.dump();
    // With no answer this yields a null value, so the caller's comparison fails instead of
    // `front()` reading an empty vector.
    return answers.empty() ? json() : answers.front();
  }

  // Must stay above `bridge_`: members are initialised in declaration order, and the bridge is
  // built from this pointer.
  std::shared_ptr<kv_test::TestAppHandle> app_ = std::make_shared<kv_test::TestAppHandle>("en");
  Bridge bridge_{app_, PermissionTable{"main", GRANTED},
                 AppInfo{"kv-launcher", "1.0.4", "com.kelvara.launcher"}};
};

TEST_F(BridgeTest, AnswersApplicationCommandsThroughTheDispatcher) {
  // The parentheses around the expected value keep its commas from splitting it into extra macro
  // arguments.
  EXPECT_EQ(call({{"cmd", "is_debug_build"}}), (json{{"ok", true}, {"value", false}}));
  EXPECT_EQ(call({{"cmd", "no_such_command"}, {"args", json::object()}}),
            (json{{"ok", false}, {"error", "command no_such_command not found"}}));
}

TEST_F(BridgeTest, ServesGrantedShellCommandsAndRefusesTheRest) {
  EXPECT_EQ(call({{"cmd", "i18n:current_locale"}}), (json{{"ok", true}, {"value", "en"}}));
  EXPECT_EQ(call({{"cmd", "app:version"}}), (json{{"ok", true}, {"value", "1.0.4"}}));
  EXPECT_EQ(call({{"cmd", "i18n:set_locale"}, {"args", {{"locale", "de"}}}})["ok"], true);
  EXPECT_EQ(app_->translations().current_locale(), "de");
  // Setting the locale must both change the translations and emit exactly one event.
  EXPECT_EQ(app_->events_named("i18n:locale_changed").size(), 1u);

  EXPECT_EQ(call({{"cmd", "event:emit"}, {"args", {{"event", "ping"}, {"payload", {1, 2}}}}})["ok"],
            true);
  ASSERT_EQ(app_->events_named("ping").size(), 1u);
  // The payload reaches the event as the array the page sent, not as text.
  EXPECT_EQ(app_->events_named("ping")[0].payload, (nlohmann::ordered_json{1, 2}));

  // Not in `GRANTED`. The error only has to name the command; the rest of its wording is left
  // open.
  auto refused = call({{"cmd", "fs:read_file"}, {"args", {{"path", "/etc/passwd"}}}});
  EXPECT_EQ(refused["ok"], false);
  EXPECT_NE(refused["error"].get<std::string>().find("fs:read_file"), std::string::npos);

  // Granted, but this build has no such facility.
  EXPECT_EQ(call({{"cmd", "window:theme"}})["ok"], false);
  // Granted, but with an argument of the wrong kind.
  EXPECT_EQ(call({{"cmd", "i18n:set_locale"}, {"args", {{"locale", 5}}}})["error"],
            "invalid args `locale` for command `i18n:set_locale`: expected a string");
}

TEST_F(BridgeTest, OpensOnlyTheOpenersSchemes) {
  EXPECT_EQ(
      call({{"cmd", "opener:open_url"}, {"args", {{"url", "https://example.invalid/"}}}})["ok"],
      true);
  EXPECT_EQ(call({{"cmd", "opener:open_url"}, {"args", {{"url", "file:///etc/passwd"}}}})["ok"],
            false);
  // Comparing the whole list shows that the refused file URL never reached the handle and that the
  // allowed one arrived unchanged.
  EXPECT_EQ(app_->opened(), std::vector<std::string>{"https://example.invalid/"});
}

TEST_F(BridgeTest, RefusesEveryCommandFromAnotherPageOrWindow) {
  // One application command and one granted shell command: a foreign page is refused both,
  // although the first needs no grant.
  for (const char* cmd : {"is_debug_build", "i18n:current_locale"}) {
    auto from_web = send(json{{"cmd", cmd}}.dump(), "https://example.invalid/");
    ASSERT_EQ(from_web.size(), 1u);
    EXPECT_EQ(from_web[0]["ok"], false) << cmd;
  }
  // The page address is the launcher's own here, so the window label alone causes the refusal.
  auto other_window = send(json{{"cmd", "i18n:current_locale"}}.dump(), "kv://app/", "second");
  ASSERT_EQ(other_window.size(), 1u);
  EXPECT_EQ(other_window[0]["ok"], false);
}

TEST_F(BridgeTest, AnswersMalformedAndDeeplyNestedMessagesWithAnError) {
  std::string deep = R"({"cmd":"event:emit","args":{"event":"x","payload":)" +
                     std::string(100000, '[') + std::string(100000, ']') + "}}";
  // "{" does not parse, "null" parses but is no object, and the last is nested far too deep.
  for (const std::string& message : {std::string("{"), std::string("null"), deep}) {
    auto answers = send(message);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0]["ok"], false);
  }
  // `event:emit` is granted, so the missing event shows the deep message was refused before the
  // command ran.
  EXPECT_TRUE(app_->events_named("x").empty());
}

TEST(BridgeReply, AnswersOnceAndRejectsWhenDroppedUnanswered) {
  std::vector<std::string> sent;
  {
    // Only the first answer is sent. The later `reject` and the end of the scope add nothing.
    Reply reply("list_games", [&](std::string e) { sent.push_back(std::move(e)); });
    reply.resolve(1);
    reply.reject("late");
  }
  {
    // Destroyed without an answer, so its destructor sends the rejection and the page is not left
    // waiting.
    Reply reply("update_game", [&](std::string e) { sent.push_back(std::move(e)); });
  }
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], R"({"ok":true,"value":1})");
  EXPECT_EQ(sent[1], R"({"ok":false,"error":"command update_game ended without an answer"})");
}

}  // namespace
