/*
 * Checks how the client's JSON readers turn a parsed node, or raw stored text, into records. Each
 * test feeds literal JSON through a reader and looks at either the fields or the refusal. Records
 * are accepted as objects with named members or as arrays with the members in fixed order, and
 * both forms are covered.
 */
#include <gtest/gtest.h>

#include "base/json/node.hpp"
#include "website_trpc_client/records.hpp"

using namespace kv_launcher_lib::website_trpc_client;

namespace {

// The text must outlive the node: literals and the rows' texts do.
kv_launcher_lib::base::json::Node node(std::string_view text) {
  return kv_launcher_lib::base::json::check(text).value();
}

}  // namespace

TEST(WebsiteRecords, UserInObjectAndArrayForm) {
  struct Row {
    std::string text;
    std::optional<LauncherUser> user;  // none: fails to read
  };
  // An absent optional member and a null one both read as none, and unknown object members are
  // ignored. The array form is stricter: it takes exactly three elements, so one or four are
  // refused.
  const std::vector<Row> rows = {
      {R"({"id":"u"})", LauncherUser{"u", std::nullopt, std::nullopt}},
      {R"({"id":"u","email":"a@b","username":null,"extra":1})",
       LauncherUser{"u", "a@b", std::nullopt}},
      {R"(["u",null,null])", LauncherUser{"u", std::nullopt, std::nullopt}},
      {R"(["u","a@b","name"])", LauncherUser{"u", "a@b", "name"}},
      {R"(["u"])", std::nullopt},
      {R"(["u",null,null,null])", std::nullopt},
      {R"({"email":"a@b"})", std::nullopt},
      {R"({"id":5})", std::nullopt},
      {R"("u")", std::nullopt},
      {R"(null)", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    auto r = read_launcher_user(node(row.text));
    // ASSERT rather than EXPECT, since the comparison below dereferences both optionals.
    ASSERT_EQ(r.has_value(), row.user.has_value()) << (r ? "" : r.error());
    if (r) {
      EXPECT_EQ(*r, *row.user);
    }
  }
}

TEST(WebsiteRecords, UserWrittenWithNullsAndStoredTextReadStrictly) {
  EXPECT_EQ(to_json(LauncherUser{"u", std::nullopt, std::nullopt}).dump(),
            R"({"id":"u","email":null,"username":null})");
  EXPECT_TRUE(read_user_json(R"( {"id":"u","email":null,"username":"n"} )"));
  // A repeated name is refused here rather than resolved to the first or last value.
  EXPECT_FALSE(read_user_json(R"({"id":"u","id":"v"})"));
  EXPECT_FALSE(read_user_json(R"({"id":"u"} x)"));
  EXPECT_FALSE(read_user_json("[]"));
}

TEST(WebsiteRecords, OutputsOfTheProcedures) {
  auto exchange = read_exchange_code_output(node(
      R"({"accessToken":"t","expiresAt":"2030-01-01T00:00:00Z","user":{"id":"u"},"more":true})"));
  ASSERT_TRUE(exchange);
  EXPECT_EQ(exchange->access_token, "t");
  EXPECT_EQ(exchange->user.id, "u");
  // The null user causes the refusal: the next check accepts the same "x" as expiresAt.
  EXPECT_FALSE(
      read_exchange_code_output(node(R"({"accessToken":"t","expiresAt":"x","user":null})")));
  EXPECT_TRUE(read_exchange_code_output(node(R"(["t","x",["u",null,null]])")));

  // A false ok is still a successful read, unlike the missing or mistyped ok below.
  EXPECT_FALSE(read_logout_output(node(R"({"ok":false})"))->ok);
  EXPECT_FALSE(read_logout_output(node(R"({})")));
  EXPECT_FALSE(read_logout_output(node(R"({"ok":"true"})")));

  auto start = read_start_login_output(node(R"(["r","http://x/login","2030-01-01T00:00:00Z"])"));
  ASSERT_TRUE(start);
  EXPECT_EQ(start->request_id, "r");
  EXPECT_EQ(start->login_url, "http://x/login");
  EXPECT_FALSE(read_start_login_output(node(R"({"requestId":"r","loginUrl":"u"})")));
}
