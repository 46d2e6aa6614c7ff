/*
 * Sends commands by name with JSON arguments and checks the layers of the reply: no value at all
 * for an unknown name, an error inside the result for bad arguments, and a JSON answer otherwise.
 * Each test gets its own database in a temporary folder. The app handle holds the state, and tests
 * read or change stored settings through that same state.
 */
#include <gtest/gtest.h>

#include "launcher/commands/mod.hpp"
#include "launcher/state.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app_handle.hpp"

using namespace kv_launcher_lib;
using launcher::commands::CommandResult;

namespace {

struct DispatchFixture : ::testing::Test {
  // Must stay ahead of the environment variable, whose initializer uses this path.
  kv_test::TempDir dir;
  kv_test::ScopedEnv data{"XDG_DATA_HOME", (dir / "local").string()};
  std::shared_ptr<kv_test::TestAppHandle> app = std::make_shared<kv_test::TestAppHandle>();

  void SetUp() override {
    auto st = std::make_shared<launcher::AppState>();
    auto d = db::Database::open((dir / "launcher.db").string());
    ASSERT_TRUE(d);
    st->database = std::make_shared<launcher::Locked<db::Database>>(std::move(*d));
    // Queued up front, so that one test can take it through the command.
    st->startup_notification =
        std::make_shared<launcher::Locked<std::optional<launcher::AppNotification>>>(
            launcher::AppNotification{launcher::NotificationLevel::Error, "offline"});
    app->manage(st);
  }

  // The outer optional is empty if no command has this name; the inner result holds the command's
  // own answer or error.
  std::optional<CommandResult> call(const std::string& name,
                                    const nlohmann::json& args = nlohmann::json::object()) {
    return kv_test::dispatch(app, name, args);
  }
};

}  // namespace

TEST_F(DispatchFixture, TableHasThirtyCommandsAndMatchesNamesExactly) {
  EXPECT_EQ(launcher::commands::command_names().size(), 30u);
  for (const char* name : {"List_games", "list_games ", "LIST_GAMES", "", "unknown"}) {
    EXPECT_FALSE(call(name).has_value()) << name;
  }
}

TEST_F(DispatchFixture, ArgumentErrorsNameKeyAndCommand) {
  struct Case {
    const char* command;
    nlohmann::json args;
    const char* key;
  };
  // Covers a wrong type, a missing key, an array where an object belongs, and null, which doesn't
  // count as given.
  const Case cases[] = {
      {"set_game_favorite", {{"id", "grid"}, {"favorite", "true"}}, "favorite"},
      {"toggle_game_favorite", {{"id", "grid"}}, "favorite"},
      {"launcher_auth_exchange_code", {{"state", "x"}}, "code"},
      {"set_locale_preference", {{"locale", 5}}, "locale"},
      {"set_launcher_login_prompt_dismissed", nlohmann::json::array(), "dismissed"},
      {"start_game", nlohmann::json::object(), "id"},
      {"get_game_faq", {{"gameId", nullptr}}, "gameId"},
  };
  for (const auto& c : cases) {
    auto r = call(c.command, c.args);
    ASSERT_TRUE(r) << c.command;
    ASSERT_FALSE(*r) << c.command;
    EXPECT_NE(r->error().find(std::string("`") + c.key + "`"), std::string::npos) << r->error();
    EXPECT_NE(r->error().find(std::string("`") + c.command + "`"), std::string::npos) << r->error();
  }
  // The two favourite commands that were refused must not have stored anything.
  EXPECT_EQ(app->app_state()->database->lock()->get_favorite_games().value(),
            std::vector<std::string>{});
}

TEST_F(DispatchFixture, MainThreadCommandsAnswerBeforeDispatchReturns) {
  bool answered = false;
  // The flag is read right after this returns, so a reply delivered later would leave it false and
  // fail the test.
  ASSERT_TRUE(launcher::commands::invoke_handler(
      app, "is_debug_build", nlohmann::json::object(),
      [&](CommandResult r) { answered = r.has_value() && *r == false; }));
  EXPECT_TRUE(answered);
  EXPECT_EQ(call("refresh_schema").value().value(), nullptr);
  EXPECT_EQ(call("get_game_help", {{"gameId", "anything"}}).value().value(),
            nlohmann::ordered_json::array());
}

TEST_F(DispatchFixture, PreferenceCommands) {
  EXPECT_EQ(call("get_locale_preference")->value(), nullptr);
  EXPECT_EQ(call("get_launcher_login_prompt_dismissed")->value(), false);
  // Region and case are dropped, so "de_AT" becomes "de" and "FR" becomes "fr". A language that
  // isn't offered, here "pt", falls back to "en".
  const std::pair<const char*, const char*> locales[] = {
      {"de_AT", "de"}, {"pt", "en"}, {"FR", "fr"}};
  for (auto [in, out] : locales) {
    EXPECT_EQ(call("set_locale_preference", {{"locale", in}})->value(), out);
    EXPECT_EQ(call("get_locale_preference")->value(), out);
  }
  EXPECT_EQ(app->translations().current_locale(), "fr");
  EXPECT_EQ(app->events_named("i18n:locale_changed").size(), 3u);

  // Written past the command, which shows that the value is also normalised when it is read.
  ASSERT_TRUE(app->app_state()->database->lock()->set_config("locale", "RU-ru"));
  EXPECT_EQ(call("get_locale_preference")->value(), "ru");

  // Only the exact texts "1" and "true" mean true; case and spaces matter.
  for (auto [stored, expected] :
       {std::pair{"1", true}, {"true", true}, {"TRUE", false}, {"yes", false}, {" true", false}}) {
    ASSERT_TRUE(
        app->app_state()->database->lock()->set_config("launcher_login_prompt_dismissed", stored));
    EXPECT_EQ(call("get_launcher_login_prompt_dismissed")->value(), expected) << stored;
  }
  EXPECT_EQ(call("set_launcher_login_prompt_dismissed", {{"dismissed", false}})->value(), false);
  // The flag is stored as the word, not as "0".
  EXPECT_EQ(
      app->app_state()->database->lock()->get_config("launcher_login_prompt_dismissed").value(),
      "false");
}

TEST_F(DispatchFixture, StartupNotificationIsTakenOnce) {
  EXPECT_EQ(call("take_startup_notification")->value().dump(),
            R"({"level":"error","message":"offline"})");
  // Taking the notification empties its slot, so the second call answers null.
  EXPECT_EQ(call("take_startup_notification")->value(), nullptr);
}
