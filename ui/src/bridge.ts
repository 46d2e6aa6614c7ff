// The page's side of the command bridge. The shell injects `__KV__` before any
// page script runs; everything here goes through it.

export type EventHandler = (event: { event: string; payload: unknown }) => void;

export interface ShellBridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: EventHandler): Promise<() => void>;
}

declare global {
  // eslint-disable-next-line no-var
  var __KV__: ShellBridge | undefined;
}

const NO_SHELL = "The launcher shell is not available";

export function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const shell = globalThis.__KV__;
  if (!shell) return Promise.reject(NO_SHELL);
  return shell.invoke(cmd, args) as Promise<T>;
}

export function listenEvent(event: string, handler: EventHandler): Promise<() => void> {
  const shell = globalThis.__KV__;
  if (!shell) return Promise.reject(NO_SHELL);
  return shell.listen(event, handler);
}

// Any rejection value as display text.
export function errorText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  try {
    return JSON.stringify(reason);
  } catch {
    return String(reason);
  }
}

export type NotificationLevel = "success" | "warning" | "error" | "info";

export interface AppNotification {
  level: NotificationLevel;
  message: string;
}
