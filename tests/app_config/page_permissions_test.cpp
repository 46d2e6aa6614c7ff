/*
 * Pins down the permission table of the page: first the command list itself, then what core::check
 * answers when it is given that table, a command, a label, a page address and empty arguments.
 */
#include "app_config/page_permissions.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

using kv_launcher_lib::app_config::page_permissions;
namespace core = kv_launcher_lib::shell::core;

TEST(PagePermissions, TableHoldsExactlyTheGrantedCommands) {
  auto table = page_permissions().commands;
  // The set drops repeats, so equal sizes below mean that no command is listed twice.
  std::set<std::string_view> unique(table.begin(), table.end());
  // Adding or removing a granted command means changing this count too.
  EXPECT_EQ(table.size(), 100u);
  EXPECT_EQ(unique.size(), table.size());
  for (auto name : table) {
    EXPECT_TRUE(core::is_shell_command(name)) << name;
    EXPECT_FALSE(name.starts_with("fs:") || name.starts_with("dialog:")) << name;
  }
}

TEST(PagePermissions, GrantsWhatThePageCallsAndNothingThatChangesTheWindow) {
  const auto table = page_permissions();
  const nlohmann::json none = nlohmann::json::object();
  for (const char* granted : {"i18n:current_locale", "i18n:set_locale", "i18n:available_locales",
                              "event:listen", "event:unlisten", "window:toggle_maximize"}) {
    EXPECT_TRUE(core::check(table, granted, "main", "kv://app/index.html", none)) << granted;
  }
  for (const char* refused : {"fs:read_file", "dialog:open", "window:set_size", "window:close",
                              "window:set_title", "webview:create_webview"}) {
    EXPECT_FALSE(core::check(table, refused, "main", "kv://app/index.html", none)) << refused;
  }
  // The same command passes above for "main", so the label alone causes this refusal.
  EXPECT_FALSE(core::check(table, "i18n:current_locale", "other", "kv://app/index.html", none));
}
