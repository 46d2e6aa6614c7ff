// Every event the native side sends the page, and what it carries.
// `listenEvent` and `useEvent` are typed against this map, so a wrong name
// or a payload read as another type fails type-checking.
import type { AppNotification, LauncherAuthCompleted, MessagePayload, UpdateProgress } from "./types";

export interface Events {
  update_progress: UpdateProgress;
  app_notification: AppNotification;
  // Sent after every player-count pass; the counts are read again on it.
  players_updated: Record<string, never>;
  "launcher-auth://completed": LauncherAuthCompleted;
  "launcher-auth://failed": MessagePayload;
  // The new locale code.
  "i18n:locale_changed": string;
}

export type EventName = keyof Events;
