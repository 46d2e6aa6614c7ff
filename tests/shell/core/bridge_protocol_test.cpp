/*
 * Checks the text format between page and launcher in both directions. `parse_call` turns a
 * message into a command and its arguments or an error, while the envelope and script functions
 * turn values into text for the page. Most expectations compare whole strings, so a change in key
 * order, spacing or escaping fails here.
 */
#include "shell/core/bridge_protocol.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/json/read.hpp"
#include "base/json/write.hpp"

using namespace kv_launcher_lib::shell::core;
using kv_launcher_lib::base::json::MAX_DEPTH;
using kv_launcher_lib::base::json::written;

namespace {

// A depth of 3 gives "[[[]]]".
std::string nested_arrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

}  // namespace

TEST(BridgeProtocol, RefusesMessagesNestedDeeperThanTheLimitBeforeParsing) {
  // The message object and `args` are two levels themselves, so with the limit of 128 an array
  // nested 126 deep still passes and one of 127 is refused.
  auto at_limit = R"({"cmd":"x","args":{"v":)" + nested_arrays(MAX_DEPTH - 2) + "}}";
  auto call = parse_call(at_limit);
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->command, "x");

  // 200 KB nested 100,000 deep: copying or printing it once overflowed the stack.
  for (const std::string& deep :
       {R"({"cmd":"x","args":{"v":)" + nested_arrays(MAX_DEPTH - 1) + "}}",
        R"({"cmd":"list_games","args":)" + nested_arrays(100000) + "}"}) {
    auto refused = parse_call(deep);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "invalid command message: nested deeper than 128 levels");
  }
}

TEST(BridgeProtocol, ParsesCallsAndRefusesMalformedOnes) {
  auto call = parse_call(R"({"cmd":"set_game_favorite","args":{"id":"grid","favorite":true}})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->command, "set_game_favorite");
  EXPECT_EQ(call->args, (nlohmann::json{{"id", "grid"}, {"favorite", true}}));

  auto bare = parse_call(R"({"cmd":"list_games"})");
  ASSERT_TRUE(bare);
  // A call without `args` gets an empty object, so a command can look up arguments without first
  // checking for null.
  EXPECT_EQ(bare->args, nlohmann::json::object());

  // Covers text that is not JSON, JSON that is not an object, and a `cmd` that is missing, empty
  // or not a string. All share one error text.
  for (const char* bad :
       {"", "not json", "[]", R"({"cmd":1})", R"({"cmd":""})", R"({"args":{}})", R"({"cmd":"x")"}) {
    auto refused = parse_call(bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error(), "invalid command message") << bad;
  }
}

TEST(BridgeProtocol, EnvelopesAndEventsAreJsonThePageCanRead) {
  // Needs `ordered_json`: plain `json` sorts its keys and would put "a" before "b".
  EXPECT_EQ(ok_envelope(nlohmann::ordered_json{{"b", 1}, {"a", 2}}),
            R"({"ok":true,"value":{"b":1,"a":2}})");
  EXPECT_EQ(error_envelope("Game not installed"), R"({"ok":false,"error":"Game not installed"})");
  // Invalid UTF-8 from outside still yields valid JSON.
  EXPECT_EQ(error_envelope("bad \xFF byte"), "{\"ok\":false,\"error\":\"bad \xEF\xBF\xBD byte\"}");
  // The `window.__KV__&&` guard makes the script do nothing on a page where that object is not
  // set.
  EXPECT_EQ(event_delivery_script("update_progress", nlohmann::ordered_json{{"step", "Done"}}),
            R"(window.__KV__&&window.__KV__._deliver("update_progress",{"step":"Done"});)");
  // Values already written as JSON text go out as that text, at any place in the answer.
  nlohmann::ordered_json sessions = nlohmann::ordered_json::array();
  sessions.push_back({{"id", "a\xFF"}, {"extra_data", written(R"({ "m" : [1, "\u00e9"] })")}});
  sessions.push_back({{"id", "b"}, {"extra_data", written("null")}});
  EXPECT_EQ(ok_envelope(std::move(sessions)),
            "{\"ok\":true,\"value\":[{\"id\":\"a\xEF\xBF\xBD\",\"extra_data\":"
            R"({ "m" : [1, "\u00e9"] }},{"id":"b","extra_data":null}]})");
  EXPECT_EQ(ok_envelope(written("7")), R"({"ok":true,"value":7})");
  // The event name is escaped as a JSON string, so its quote cannot end the literal and run the
  // rest as script.
  EXPECT_EQ(event_delivery_script("x\");alert(1);//", nullptr),
            R"(window.__KV__&&window.__KV__._deliver("x\");alert(1);//",null);)");
}
