// Records exchanged with the native side, in the shapes the commands answer
// and the events carry.

import type { GameId } from "./gameIds.generated";

// The titles' slugs, generated from the native title table at build time.
export { GAME_IDS, type GameId } from "./gameIds.generated";

export interface GameInfo {
  id: GameId;
  name: string;
  bannerUrl: string | null;
  logoUrl: string | null;
  localPath: string | null;
  version: string | null;
  latestVersion: string | null;
  installed: boolean;
  favorite: boolean;
}

export interface DetectedInstall {
  path: string;
  is_steam: boolean;
  exe_name: string | null;
  requires_confirmation: boolean;
}

export type UpdateStep =
  | "CheckingVersion"
  | "Downloading"
  | "VerifyingChecksum"
  | "VerifyingSignature"
  | "Unpacking"
  | "Installing"
  | "Finalizing"
  | "Done";

export const UPDATE_STEPS: readonly UpdateStep[] = [
  "CheckingVersion",
  "Downloading",
  "VerifyingChecksum",
  "VerifyingSignature",
  "Unpacking",
  "Installing",
  "Finalizing",
  "Done",
];

// Payload of `update_progress`.
export interface UpdateProgress {
  game_id: GameId;
  step: UpdateStep | string;
  progress: number | null;
  error: string | null;
}

export type NotificationLevel = "success" | "warning" | "error" | "info";

// Payload of `app_notification` and the answer of `take_startup_notification`.
export interface AppNotification {
  level: NotificationLevel;
  message: string;
}

export interface GameSession {
  id: string;
  game_type: number;
  max_players: number;
  players: number;
  extra_data: unknown;
}

export interface LocalizedContentBlock {
  title: string;
  body: string;
}

export interface ContentEntry {
  id: number;
  data: Record<string, LocalizedContentBlock>;
}

export interface LauncherUser {
  id: string;
  email: string | null;
  username: string | null;
}

export interface LauncherAuthState {
  logged_in: boolean;
  user: LauncherUser | null;
  expires_at: string | null;
}

// Answer of `launcher_auth_start_login`.
export interface LauncherLoginPending {
  pending: true;
  request_id: string;
  expires_at: string;
}

// Payload of `launcher-auth://completed`.
export interface LauncherAuthCompleted {
  loggedIn: true;
  user: LauncherUser;
  expiresAt: string;
}

// Payload of `launcher-auth://failed`.
export interface MessagePayload {
  message: string;
}
