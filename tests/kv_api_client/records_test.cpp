/*
 * Feeds JSON text through the readers for the player-count and session replies and checks what is
 * accepted and what comes out. Text is first checked as JSON, then read into records; sessions are
 * also written back as the JSON the page receives. Each reader takes an object form with named
 * members and a positional array form, and is strict about number types, ranges and repeated
 * members. The last test pins the title ids and session keys that go with these records.
 */
#include <gtest/gtest.h>

#include <utility>

#include "base/json/read.hpp"
#include "base/json/write.hpp"
#include "kv_api_client/records.hpp"

using namespace kv_launcher_lib;
using kv_api_client::PlayerCounts;

namespace {

// Errors from the JSON check and from the record reader come back the same way, so the table below
// only tells readable from unreadable; the error text is printed when a good body fails.
std::expected<PlayerCounts, std::string> counts(const std::string& text) {
  auto j = base::json::check(text);
  if (!j) return std::unexpected(j.error());
  return kv_api_client::read_player_counts(*j);
}

// Runs the whole path from reply to page text, so a case covers both the reader and the writer.
// The sessions are moved out of the reply, which is not used again afterwards.
std::expected<std::string, std::string> sessions_page_json(const std::string& text) {
  auto j = base::json::check(text);
  if (!j) return std::unexpected(j.error());
  auto s = kv_api_client::read_sessions_reply(*j);
  if (!s) return std::unexpected(s.error());
  return base::json::write(kv_api_client::to_json(std::move(s->sessions)));
}

}  // namespace

TEST(PlayerCountReply, Decoding) {
  struct Case {
    const char* body;
    std::optional<PlayerCounts> expected;  // none: unreadable
  };
  // The array form is [id, count], and exactly two elements are required. Counts are unsigned
  // 32-bit integers: 4294967295 is kept and 4294967296 refused, and 5.0 and 1e2 are refused
  // although their values are whole. Two entries with one id are allowed and the last wins, but a
  // repeated member inside one entry makes the whole reply unreadable. Other members are ignored:
  // the entry named "GRID" is stored under its id, 0.
  const Case cases[] = {
      {R"([])", PlayerCounts{}},
      {R"([{"id":4923,"num_of_players":5}])", PlayerCounts{{4923, 5}}},
      {R"([{"id":4923,"num_of_players":5},{"id":4923,"num_of_players":7}])",
       PlayerCounts{{4923, 7}}},
      {R"([{"num_of_players":3,"name":"GRID","id":0}])", PlayerCounts{{0, 3}}},
      {R"([[18341,12],{"id":5173,"num_of_players":4294967295}])",
       PlayerCounts{{18341, 12}, {5173, 4294967295u}}},
      // An id of no title is read and checked, but not kept.
      {R"([{"id":4294967295,"num_of_players":0},[30000,1]])", PlayerCounts{{30000, 1}}},
      {R"([{"id":4294967295,"num_of_players":-1}])", std::nullopt},
      {R"({"id":4923,"num_of_players":5})", std::nullopt},
      {R"([{"id":4923}])", std::nullopt},
      {R"([{"id":4923,"num_of_players":-1}])", std::nullopt},
      {R"([{"id":4923,"num_of_players":2.5}])", std::nullopt},
      {R"([{"id":4923,"num_of_players":1e2}])", std::nullopt},
      {R"([{"id":4923,"num_of_players":5.0}])", std::nullopt},
      {R"([{"id":4923,"num_of_players":4294967296}])", std::nullopt},
      {R"([{"id":"4923","num_of_players":5}])", std::nullopt},
      {R"([{"id":4923,"num_of_players":null}])", std::nullopt},
      {R"([{"id":4923,"id":4924,"num_of_players":5}])", std::nullopt},
      {R"([[4923]])", std::nullopt},
      {R"([[4923,5,1]])", std::nullopt},
      {R"([5])", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = counts(c.body);
    // Tests whether an expectation is present, not whether it has entries: "[]" expects a
    // successful read of an empty table.
    if (c.expected) {
      ASSERT_TRUE(got) << c.body << " -> " << got.error();
      EXPECT_EQ(*got, *c.expected) << c.body;
    } else {
      EXPECT_FALSE(got) << c.body;
    }
  }
}

TEST(SessionsReply, DecodingAndPageForm) {
  struct Case {
    const char* body;
    const char* page;  // null: unreadable
  };
  // amount must be there as a non-negative integer, but it is not compared with the list: the
  // first array case says 1 and yields two sessions. Nor is players checked against max_players,
  // as 9 of 4 passes. Numeric ids go up to 18446744073709551615, and one more is refused. The
  // object form may leave out extra_data, which then becomes null, while the array form needs all
  // five elements in the order id, game_type, max_players, players, extra_data.
  const Case cases[] = {
      {R"({"data":[],"amount":0})", "[]"},
      // Numeric and text ids both reach the page as text; extra keys are dropped.
      {R"({"amount":2,"extra":true,"data":[
          {"players":3,"max_players":8,"game_type":1,"id":42,"host":"x"},
          {"id":"42","game_type":0,"max_players":4,"players":9,"extra_data":null}]})",
       R"([{"id":"42","game_type":1,"max_players":8,"players":3,"extra_data":null},)"
       R"({"id":"42","game_type":0,"max_players":4,"players":9,"extra_data":null}])"},
      {R"({"amount":1,"data":[{"id":18446744073709551615,"game_type":0,"max_players":0,"players":0}]})",
       R"([{"id":"18446744073709551615","game_type":0,"max_players":0,"players":0,"extra_data":null}])"},
      {R"({"amount":1,"data":[{"id":"","game_type":0,"max_players":0,"players":0}]})",
       R"([{"id":"","game_type":0,"max_players":0,"players":0,"extra_data":null}])"},
      // extra_data as received: its text, with member order, nesting, every JSON kind, spacing
      // and a repeated name (the page's reader keeps the last).
      {R"({"amount":1,"data":[{"id":1,"game_type":2,"max_players":3,"players":4,
          "extra_data":{"zmap":"Kaon","host":"Ab","mods":[1,"two",{"b":null,"a":false}],"rate":0.5}}]})",
       R"([{"id":"1","game_type":2,"max_players":3,"players":4,)"
       R"("extra_data":{"zmap":"Kaon","host":"Ab","mods":[1,"two",{"b":null,"a":false}],"rate":0.5}}])"},
      {R"({"amount":1,"data":[{"id":1,"game_type":2,"max_players":3,"players":4,"extra_data":"lobby"}]})",
       R"([{"id":"1","game_type":2,"max_players":3,"players":4,"extra_data":"lobby"}])"},
      {R"({"amount":1,"data":[{"id":1,"game_type":2,"max_players":3,"players":4,"extra_data":{"a":1,"a":2}}]})",
       R"([{"id":"1","game_type":2,"max_players":3,"players":4,"extra_data":{"a":1,"a":2}}])"},
      {R"({"amount":1,"data":[{"id":1,"game_type":2,"max_players":3,"players":4,"extra_data": [ 1.50, "\u00e9\n" ] }]})",
       R"([{"id":"1","game_type":2,"max_players":3,"players":4,"extra_data":[ 1.50, "\u00e9\n" ]}])"},
      // A member of any name is the sender's own, even one a reader might use for bookkeeping.
      {R"({"amount":1,"data":[{"id":1,"game_type":2,"max_players":3,"players":4,"extra_data":{"\u0001duplicates":[1]}}]})",
       R"([{"id":"1","game_type":2,"max_players":3,"players":4,"extra_data":{"\u0001duplicates":[1]}}])"},
      // The array forms.
      {R"([1,[[7,1,2,3,{"m":"x"}],["s",0,0,0,null]]])",
       R"([{"id":"7","game_type":1,"max_players":2,"players":3,"extra_data":{"m":"x"}},)"
       R"({"id":"s","game_type":0,"max_players":0,"players":0,"extra_data":null}])"},
      {R"({"data":[]})", nullptr},
      {R"({"amount":1.5,"data":[]})", nullptr},
      {R"({"amount":-1,"data":[]})", nullptr},
      {R"({"amount":0})", nullptr},
      {R"({"amount":0,"data":null})", nullptr},
      {R"({"amount":0,"amount":0,"data":[]})", nullptr},
      {R"({"amount":1,"data":[{"id":-1,"game_type":0,"max_players":0,"players":0}]})", nullptr},
      {R"({"amount":1,"data":[{"id":1.5,"game_type":0,"max_players":0,"players":0}]})", nullptr},
      {R"({"amount":1,"data":[{"id":18446744073709551616,"game_type":0,"max_players":0,"players":0}]})",
       nullptr},
      {R"({"amount":1,"data":[{"id":true,"game_type":0,"max_players":0,"players":0}]})", nullptr},
      {R"({"amount":1,"data":[{"id":null,"game_type":0,"max_players":0,"players":0}]})", nullptr},
      {R"({"amount":1,"data":[{"id":1,"game_type":0,"max_players":0}]})", nullptr},
      {R"({"amount":1,"data":[{"id":1,"game_type":4294967296,"max_players":0,"players":0}]})",
       nullptr},
      {R"({"amount":1,"data":[{"id":1,"id":2,"game_type":0,"max_players":0,"players":0}]})",
       nullptr},
      {R"({"amount":1,"data":[{"id":1,"game_type":0,"max_players":0,"players":0,"extra_data":1,"extra_data":2}]})",
       nullptr},
      {R"([1,[[7,1,2,3]]])", nullptr},
      {R"([1,[[7,1,2,3,null,null]]])", nullptr},
      {R"([1])", nullptr},
  };
  for (const auto& c : cases) {
    // The page text is compared as a string, so member order and the spacing inside extra_data are
    // part of what is checked, not just the values.
    auto got = sessions_page_json(c.body);
    if (c.page) {
      ASSERT_TRUE(got) << c.body << " -> " << got.error();
      EXPECT_EQ(*got, c.page) << c.body;
    } else {
      // If a bad body is accepted after all, the message shows what was made of it.
      EXPECT_FALSE(got) << c.body << " -> " << got.value_or("");
    }
  }
}

TEST(TitleTables, IdsAndSessionKeys) {
  using catalogue::KnownTitle;
  EXPECT_EQ(kv_api_client::online_title_id(KnownTitle::Grid), 4923u);
  // Zero is a real id here, so code using these ids cannot take 0 to mean that a title has none.
  EXPECT_EQ(kv_api_client::online_title_id(KnownTitle::TomClancysEndwar), 0u);
  EXPECT_EQ(kv_api_client::online_title_id(KnownTitle::NeedForSpeedCarbon), 30000u);
  int with_key = 0;
  // has_value adds 0 or 1 per title, so this counts the titles that have a sessions key. Giving
  // another title a key means changing the expected 4.
  for (auto t : catalogue::ALL_TITLES) with_key += kv_api_client::sessions_key(t).has_value();
  EXPECT_EQ(with_key, 4);
  EXPECT_EQ(kv_api_client::sessions_key(KnownTitle::GuitarHero3), "gh3_pc");
}
