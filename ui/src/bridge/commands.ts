// Every native command: its name, the one argument object it takes, and what it
// answers. `invoke` is typed against this map, so a wrong name, a missing or
// extra argument, or a misread answer fails type-checking. The names are checked
// against the dispatcher's own table (below); the arguments and answers are
// written here, from the table's bodies.
import type { DispatcherCommandName } from "./commandNames.generated";
import type {
  AppNotification,
  ContentEntry,
  DetectedInstall,
  GameId,
  GameInfo,
  GameSession,
  LauncherAuthState,
  LauncherLoginPending,
} from "./types";

type NoArgs = Record<string, never>;
interface Command<Args, Result> {
  args: Args;
  result: Result;
}

type GameArgs = { id: GameId };
type GameIdArgs = { gameId: GameId };

export interface Commands {
  // Games
  list_games: Command<NoArgs, GameInfo[]>;
  is_updater_service_available: Command<NoArgs, boolean>;
  start_game: Command<GameArgs, null>;
  update_game: Command<GameIdArgs, null>;
  set_game_favorite: Command<{ id: GameId; favorite: boolean }, null>;
  // The same as set_game_favorite, under the name older pages used.
  toggle_game_favorite: Command<{ id: GameId; favorite: boolean }, null>;
  auto_detect_game: Command<GameArgs, DetectedInstall | null>;
  pick_game_install_dir: Command<GameArgs, DetectedInstall>;
  // The page sends the consent in both spellings it has ever used.
  set_game_install_dir: Command<
    { id: GameId; path: string; allowUnsupportedVersion?: boolean; allow_unsupported_version?: boolean },
    DetectedInstall
  >;
  clear_game_entry: Command<GameArgs, null>;
  clear_customchar: Command<GameArgs, null>;
  clear_transprofile: Command<GameArgs, null>;
  verify_foc_files: Command<{ targetPath: string }, null>;
  is_debug_build: Command<NoArgs, boolean>;

  // What the game view shows
  get_game_news: Command<GameIdArgs, ContentEntry[]>;
  get_game_help: Command<GameIdArgs, ContentEntry[]>;
  get_game_faq: Command<GameIdArgs, ContentEntry[]>;
  get_game_sessions: Command<GameIdArgs, GameSession[]>;
  get_game_online_count: Command<GameIdArgs, number>;

  // Sign-in
  launcher_auth_state: Command<NoArgs, LauncherAuthState>;
  launcher_auth_me: Command<NoArgs, LauncherAuthState>;
  launcher_auth_start_login: Command<NoArgs, LauncherLoginPending>;
  launcher_auth_exchange_code: Command<{ code: string; state: string }, LauncherAuthState>;
  launcher_auth_logout: Command<NoArgs, LauncherAuthState>;
  get_launcher_login_prompt_dismissed: Command<NoArgs, boolean>;
  set_launcher_login_prompt_dismissed: Command<{ dismissed: boolean }, boolean>;

  // Language and notices
  get_locale_preference: Command<NoArgs, string | null>;
  set_locale_preference: Command<{ locale: string }, string>;
  take_startup_notification: Command<NoArgs, Partial<AppNotification> | null>;
  refresh_schema: Command<NoArgs, null>;
  "i18n:current_locale": Command<NoArgs, string>;
  "i18n:available_locales": Command<NoArgs, string[]>;
  "i18n:set_locale": Command<{ locale: string }, null>;

  // The system's browser
  "opener:open_url": Command<{ url: string }, null>;
}

export type CommandName = keyof Commands;

// Names with a `:` are the shell's own facilities, answered before the dispatcher.
type ShellFacility = `${string}:${string}`;

// The dispatcher's commands the map lacks, and the map's other names that the
// dispatcher does not have.
export type UnmatchedCommands<Map> =
  Exclude<DispatcherCommandName, keyof Map> | Exclude<keyof Map, DispatcherCommandName | ShellFacility>;

// Type-checks only when nothing is left over, and otherwise names what is.
export type NoneUnmatched<Left extends never> = Left;

// The map holds exactly the dispatcher's commands: adding or removing one in the
// native table fails the page's type-check until the map follows.
export type CommandsMatchDispatcher = NoneUnmatched<UnmatchedCommands<Commands>>;

export type CommandArgs<C extends CommandName> = Commands[C]["args"];
export type CommandResult<C extends CommandName> = Commands[C]["result"];

// A command without arguments is called with its name alone.
export type CommandCall<C extends CommandName> = CommandArgs<C> extends NoArgs ? [] : [args: CommandArgs<C>];
