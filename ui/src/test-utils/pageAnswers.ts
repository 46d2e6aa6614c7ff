import type { MockAnswer } from "./mockBridge";

// What the page's start needs answered: no saved language, no notice, the
// update service up, no games, the sign-in prompt dismissed before, and a
// quiet game view.
export const pageAnswers: Record<string, MockAnswer> = {
  get_locale_preference: null,
  is_updater_service_available: true,
  list_games: [],
  launcher_auth_state: { logged_in: false, user: null, expires_at: null },
  take_startup_notification: null,
  get_launcher_login_prompt_dismissed: true,
  get_game_online_count: 0,
  get_game_sessions: [],
  is_debug_build: false,
};
