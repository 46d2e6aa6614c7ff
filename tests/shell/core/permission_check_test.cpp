/*
 * Tests the decision whether a command may run, given the table of grants, the window label, the
 * page address and the arguments. `check` yields a value when allowed and otherwise an error text.
 * For the opener command it also looks at the `url` argument, by the same scheme rule that
 * `opener_allows` exposes for plain strings.
 */
#include "shell/core/permission_check.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace kv_launcher_lib::shell::core;

namespace {

constexpr std::string_view GRANTED[] = {"i18n:current_locale",    "i18n:set_locale",
                                        "i18n:available_locales", "event:listen",
                                        "window:toggle_maximize", "opener:open_url"};
const PermissionTable TABLE{"main", GRANTED};

}  // namespace

TEST(PermissionCheck, ChecksCommandWindowAndOrigin) {
  const nlohmann::json none = nlohmann::json::object();
  struct Case {
    const char* command;
    const char* label;
    const char* page;
    bool allowed;
  };
  const Case cases[] = {
      {"i18n:current_locale", "main", "kv://app/index.html", true},
      {"i18n:set_locale", "main", "kv://app/", true},
      {"i18n:available_locales", "main", "kv://app", true},
      {"event:listen", "main", "kv://app/settings?x=1", true},
      {"window:toggle_maximize", "main", "kv://app/index.html", true},
      {"fs:read_file", "main", "kv://app/index.html", false},
      {"dialog:open", "main", "kv://app/index.html", false},
      {"window:set_size", "main", "kv://app/index.html", false},
      {"window:close", "main", "kv://app/index.html", false},
      {"webview:create_webview", "main", "kv://app/index.html", false},
      {"I18N:current_locale", "main", "kv://app/index.html", false},
      {"i18n:current_locale", "other", "kv://app/index.html", false},
      {"i18n:current_locale", "main", "https://example.invalid/", false},
      {"i18n:current_locale", "main", "kv://app.evil/index.html", false},
      {"i18n:current_locale", "main", "kv://app:8080/index.html", false},
      {"i18n:current_locale", "main", "kv://user@app/index.html", false},
      {"i18n:current_locale", "main", "about:blank", false},
  };
  for (const auto& c : cases) {
    auto r = check(TABLE, c.command, c.label, c.page, none);
    EXPECT_EQ(r.has_value(), c.allowed) << c.command << " " << c.label << " " << c.page;
    if (!r) {
      // A refusal must name the command, so that the page's author can tell which call was turned
      // down.
      EXPECT_NE(r.error().find(c.command), std::string::npos) << r.error();
    }
  }
}

TEST(PermissionCheck, OpenerIsLimitedToFourSchemes) {
  struct Case {
    // Held as JSON so the table can also carry values that are not strings, such as 42 and null.
    nlohmann::json url;
    bool allowed;
  };
  // The schemes are http, https, mailto and tel, in either case ("HTTP:" passes). Nothing is
  // trimmed, so a leading space is enough for a refusal.
  const Case cases[] = {
      {"https://example.invalid/news", true},
      {"HTTP://example.invalid", true},
      {"mailto:someone@example.invalid", true},
      {"tel:+4912345", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"data:text/html,hi", false},
      {"kv://app/index.html", false},
      {"/relative/path", false},
      {" https://example.invalid", false},
      {"", false},
      {42, false},
      {nullptr, false},
  };
  for (const auto& c : cases) {
    // The command is granted and window and page are right, so the URL alone decides each row.
    auto r = check(TABLE, OPEN_URL_COMMAND, "main", "kv://app/", {{"url", c.url}});
    EXPECT_EQ(r.has_value(), c.allowed) << c.url.dump();
    // `get<std::string>()` throws on a number or null, so those rows are checked through `check`
    // only.
    if (c.url.is_string()) {
      EXPECT_EQ(opener_allows(c.url.get<std::string>()), c.allowed) << c.url.dump();
    }
  }
  // A missing `url` is refused like a bad one.
  EXPECT_FALSE(
      check(TABLE, OPEN_URL_COMMAND, "main", "kv://app/", nlohmann::json::object()).has_value());
}
