/*
 * Reads and writes two launcher settings kept as text in the database config. Each function holds
 * the database lock until it returns and turns a database error into the command's error text.
 */
#include "launcher/commands/preferences.hpp"

#include "i18n/i18n.hpp"

namespace kv_launcher_lib::launcher::commands::preferences {

CommandResult get_locale_preference(AppState& app_state) {
  auto db = app_state.database->lock();
  auto value = db->get_config("locale");
  if (!value) return std::unexpected(value.error().message);
  // The outer check was for a failed read; this one is for a setting never saved, which answers
  // null.
  if (!*value) return nlohmann::ordered_json(nullptr);
  // Normalized on reading too, so stored text takes the same form as a newly set locale.
  return nlohmann::ordered_json(i18n::normalize_locale(**value));
}

CommandResult set_locale_preference(const std::shared_ptr<AppHandle>& app, AppState& app_state,
                                    const std::string& locale) {
  std::string normalized = i18n::normalize_locale(locale);
  // The lock is held while the facility changes, so two changes take effect in
  // the order they got the lock.
  auto db = app_state.database->lock();
  if (auto saved = db->set_config("locale", normalized); !saved)
    return std::unexpected(saved.error().message);
  // Comes after the save, so a failed write leaves the running locale as it was.
  app->set_locale(normalized);
  return nlohmann::ordered_json(normalized);
}

CommandResult get_launcher_login_prompt_dismissed(AppState& app_state) {
  auto db = app_state.database->lock();
  auto value = db->get_config("launcher_login_prompt_dismissed");
  if (!value) return std::unexpected(value.error().message);
  // "true" and "1" count as dismissed; a missing value or other text means false.
  bool dismissed = *value && (**value == "true" || **value == "1");
  return nlohmann::ordered_json(dismissed);
}

CommandResult set_launcher_login_prompt_dismissed(AppState& app_state, bool dismissed) {
  auto db = app_state.database->lock();
  if (auto saved = db->set_config("launcher_login_prompt_dismissed", dismissed ? "true" : "false");
      !saved) {
    return std::unexpected(saved.error().message);
  }
  return nlohmann::ordered_json(dismissed);
}

}  // namespace kv_launcher_lib::launcher::commands::preferences
