/*
 * Checks how JSON text becomes launcher manifest records, with no network involved. Single entries
 * go through a local helper that checks the text and then reads one record. Whole replies go to
 * read_manifest_reply, which also judges the envelope around the list. Most cases sit in tables,
 * and each failure prints the JSON that caused it.
 */
#include <gtest/gtest.h>

#include "base/json/read.hpp"
#include "base/try.hpp"
#include "launcher_api_client/launcher_api_client.hpp"
#include "launcher_api_client/manifest.hpp"

using namespace kv_launcher_lib;

namespace {

std::expected<launcher_api_client::GameEntry, std::string> entry(const std::string& text) {
  // TRY hands a failed check straight back as this function's error, so a test sees one error
  // string whichever of the two steps refused the text.
  return launcher_api_client::read_game_entry(TRY(base::json::check(text)));
}

// A bare member without outer braces, to be spliced into an entry after its key.
const char* UPDATE =
    R"("update_data":{"version":"2","update_url":"u","sha256":"ab","size":5,"release_date":"d"})";

}  // namespace

TEST(ManifestRecords, AcceptedShapes) {
  // None of these carries an update: the member may be absent, null, or null in the last place of
  // the array form. Unknown members are skipped, and "Grid" passes because reading an entry does
  // not compare its key with known games.
  for (const char* ok :
       {R"({"key":"grid"})", R"({"key":"grid","update_data":null})", R"(["grid",null,null,null])",
        R"({"key":"grid","extra":{"nested":[1,2]},"icon_url":null})", R"({"key":"Grid"})"}) {
    auto e = entry(ok);
    ASSERT_TRUE(e) << ok << " -> " << e.error();
    EXPECT_FALSE(e->update_data) << ok;
  }
  auto full = entry(std::string("{\"key\":\"grid\",") + UPDATE + "}");
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->update_data->version, "2");
  EXPECT_EQ(full->update_data->size, 5u);
  // In the array form position alone names the field, so all places must be filled; the null in
  // fourth place of the inner array is the size, which reads as no value.
  auto arr = entry(R"(["grid","i","b",["1","u","s",null,"d"]])");
  ASSERT_TRUE(arr) << arr.error();
  EXPECT_EQ(arr->icon_url, "i");
  EXPECT_EQ(arr->update_data->size, std::nullopt);
}

TEST(ManifestRecords, SizeBounds) {
  struct Case {
    const char* size;
    bool ok;
  };
  // 18446744073709551615 is 2^64 - 1, the largest unsigned 64-bit value. The size text is spliced
  // in raw, so "\"12\"" arrives as a JSON string and is refused, not converted.
  for (auto c : {Case{"0", true}, Case{"18446744073709551615", true}, Case{"null", true},
                 Case{"-1", false}, Case{"1.5", false}, Case{"\"12\"", false}}) {
    auto e = entry(
        std::string(
            R"({"key":"grid","update_data":{"version":"1","update_url":"u","sha256":"s","release_date":"d","size":)") +
        c.size + "}}");
    EXPECT_EQ(e.has_value(), c.ok) << c.size;
  }
}

TEST(ManifestRecords, RejectionMessages) {
  struct Case {
    const char* json;
    const char* message_start;
  };
  // Member names are case-sensitive: "Key" counts as an unknown member, which leaves `key`
  // missing. An array must have exactly four places, and one too many gives a different message
  // from one too few.
  const Case cases[] = {
      {R"({"Key":"grid"})", "missing field `key`"},
      {R"({"key":"grid","key":"grid"})", "duplicate field `key`"},
      {R"(["grid"])", "invalid length 1, expected struct GameEntry with 4 elements"},
      {R"(["grid",null,null,null,null])", "trailing characters"},
      {R"("grid")", "invalid type: string \"grid\", expected struct GameEntry"},
      {R"({"key":"grid","update_data":{"version":"1","update_url":"u","sha256":"s"}})",
       "missing field `release_date`"},
      {R"({"key":"grid","update_data":{"version":1,"update_url":"u","sha256":"s","release_date":"d"}})",
       "invalid type"},
      {R"({"key":"grid","update_data":["1","u","s"]})",
       "invalid length 3, expected struct UpdateData with 5 elements"},
      {R"({"key":null})", "invalid type: null"},
  };
  for (const auto& c : cases) {
    auto e = entry(c.json);
    ASSERT_FALSE(e) << c.json;
    EXPECT_TRUE(e.error().starts_with(c.message_start)) << c.json << " -> " << e.error();
  }
}

TEST(ManifestReply, EnvelopeRules) {
  using launcher_api_client::LauncherApiError;
  using launcher_api_client::read_manifest_reply;
  // Without a filter every entry is kept, "nope" included.
  auto ok = read_manifest_reply(
      R"({"msg":null,"data":[{"key":"grid"},{"key":"nope"}],"error":false,"x":1})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->size(), 2u);
  // Entries not kept are read all the same: one that does not read fails the reply.
  const auto only_grid = [](const std::string& key) { return key == "grid"; };
  auto kept =
      read_manifest_reply(R"({"error":false,"data":[{"key":"nope"},{"key":"grid"}]})", only_grid);
  ASSERT_TRUE(kept);
  // Must stop the test on a mismatch, since front() on an empty list is undefined.
  ASSERT_EQ(kept->size(), 1u);
  EXPECT_EQ(kept->front().key, "grid");
  EXPECT_FALSE(
      read_manifest_reply(R"({"error":false,"data":[{"key":"grid"},{"key":1}]})", only_grid));

  struct Case {
    const char* body;
    LauncherApiError::Kind kind;
    const char* text;
  };
  // The whole envelope has to read before its error flag counts: with "error":true and
  // "msg":"down" but no data, the result is a Request error and the message "down" is not reported
  // as an Api error.
  const Case cases[] = {
      {R"({"error":true,"data":[]})", LauncherApiError::Kind::Api,
       "Unexpected API error: Unknown error"},
      {R"({"error":true,"msg":"down","data":[]})", LauncherApiError::Kind::Api,
       "Unexpected API error: down"},
      {R"({"error":true,"msg":"down"})", LauncherApiError::Kind::Request, "Request failed: "},
      {R"({"error":false,"data":null})", LauncherApiError::Kind::Request, "Request failed: "},
      {R"({"error":"false","data":[]})", LauncherApiError::Kind::Request, "Request failed: "},
      {R"({"error":false,"error":false,"data":[]})", LauncherApiError::Kind::Request,
       "Request failed: "},
      {R"({"error":false,"data":[{"key":"grid","update_data":{"version":"1"}}]})",
       LauncherApiError::Kind::Request, "Request failed: "},
      {"", LauncherApiError::Kind::Request, "Request failed: "},
  };
  for (const auto& c : cases) {
    auto r = read_manifest_reply(c.body);
    ASSERT_FALSE(r) << c.body;
    EXPECT_EQ(r.error().kind, c.kind) << c.body;
    EXPECT_TRUE(r.error().text().starts_with(c.text)) << c.body << " -> " << r.error().text();
  }
}

// A failing record carries where it ends in the reply, line and column from 1.
TEST(ManifestReply, ReadingErrorsNameTheirPosition) {
  using launcher_api_client::read_manifest_reply;
  struct Case {
    const char* body;
    const char* text;
  };
  // Columns count raw characters, up to the one that closes the failing entry. In the second case
  // the inner object closes at column 45 and the entry at 46, and 46 is reported. In the third,
  // the escaped quote counts as two characters, giving 6, though the message shows it decoded.
  const Case cases[] = {
      {R"({"error":false,"data":[{"key":"grid"},{"Key":"grid"}]})",
       "Request failed: error decoding response body: missing field `key` at line 1 column 52"},
      {"{\"error\":false,\n \"data\":[\n  "
       "{\"key\":\"grid\",\"update_data\":{\"version\":\"1\"}},\n  [\"grid\"]\n ]}",
       "Request failed: error decoding response body: missing field `update_url` at line 3 column "
       "46"},
      {"{\"error\":false,\"data\":[\n\"a\\\"]\", [\"grid\"]]}",
       "Request failed: error decoding response body: invalid type: string \"a\"]\", expected "
       "struct GameEntry at line 2 column 6"},
      {R"({"error":false,"data":[[],{"data":[7]}]})",
       "Request failed: error decoding response body: invalid length 0, expected struct GameEntry "
       "with 4 elements at line 1 column 25"},
      {R"({"error":false,"data":{"key":"grid"}})",
       "Request failed: error decoding response body: invalid type: a map, expected a sequence at "
       "line 1 column 36"},
  };
  for (const auto& c : cases) {
    auto r = read_manifest_reply(c.body);
    ASSERT_FALSE(r) << c.body;
    // Compares the full text, so a change of wording or position fails here, unlike the prefix
    // checks above.
    EXPECT_EQ(r.error().text(), c.text) << c.body;
  }
}
