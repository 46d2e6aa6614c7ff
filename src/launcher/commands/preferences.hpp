/*
 * Declares the bodies that the command table calls for the locale and login-prompt settings.
 */
#pragma once
// Preference and status command bodies.
#include <memory>
#include <string>

#include "launcher/app_handle.hpp"
#include "launcher/commands/mod.hpp"
#include "launcher/state.hpp"

namespace kv_launcher_lib::launcher::commands::preferences {

CommandResult get_locale_preference(AppState& app_state);
// Answers with the normalized locale, which can differ from the text passed in, so callers should
// use the answer.
CommandResult set_locale_preference(const std::shared_ptr<AppHandle>& app, AppState& app_state,
                                    const std::string& locale);
CommandResult get_launcher_login_prompt_dismissed(AppState& app_state);
CommandResult set_launcher_login_prompt_dismissed(AppState& app_state, bool dismissed);

}  // namespace kv_launcher_lib::launcher::commands::preferences
