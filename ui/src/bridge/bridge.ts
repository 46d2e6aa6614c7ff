// The page's side of the command bridge. The shell injects `__KV__` before any
// page script runs; every native call and event subscription goes through it.
import type { CommandCall, CommandName, CommandResult } from "./commands";
import type { EventName, Events } from "./events";

export interface BridgeEvent<P = unknown> {
  event: string;
  id?: number;
  payload: P;
}

export type EventHandler<P = unknown> = (event: BridgeEvent<P>) => void;

export interface ShellBridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: EventHandler): Promise<() => void>;
}

// Where the shell puts its bridge. Only this folder reaches it: the rest of
// the page goes through `invoke` and `listenEvent`, which are typed.
interface ShellGlobal {
  __KV__?: ShellBridge;
}
const shellGlobal = globalThis as ShellGlobal;

// Stands a fake in for the shell, or removes it (undefined); for tests.
export function setShellForTest(shell: ShellBridge | undefined): void {
  shellGlobal.__KV__ = shell;
}

export const NO_SHELL = "The launcher shell is not available";

export function invoke<C extends CommandName>(cmd: C, ...call: CommandCall<C>): Promise<CommandResult<C>> {
  const shell = shellGlobal.__KV__;
  if (!shell) return Promise.reject(NO_SHELL);
  const [args = {}] = call;
  return shell.invoke(cmd, args) as Promise<CommandResult<C>>;
}

// Resolves, once the shell has registered the subscription, to its removal.
export function listenEvent<E extends EventName>(event: E, handler: EventHandler<Events[E]>): Promise<() => void> {
  const shell = shellGlobal.__KV__;
  if (!shell) return Promise.reject(NO_SHELL);
  return shell.listen(event, handler as EventHandler);
}

// Any rejection value as display text.
export function errorText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  try {
    const json = JSON.stringify(reason);
    // undefined and functions have no JSON form.
    return json === undefined ? String(reason) : json;
  } catch {
    return String(reason);
  }
}
