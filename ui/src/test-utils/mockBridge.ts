import { act } from "@testing-library/react";
import type { EventHandler, ShellBridge } from "../bridge";
import { setShellForTest } from "../bridge/bridge";

// A command answer: a value, or a function of the arguments (it may throw or
// return a rejected promise to make the command fail).
export type MockAnswer = unknown | ((args: Record<string, unknown>) => unknown);

export interface MockBridge {
  // Every invoke ("cmd") and subscription ("listen event"), in order.
  order: string[];
  // Every invoke, in order.
  calls: Array<{ cmd: string; args: Record<string, unknown> }>;
  // The arguments of every call of one command.
  callsOf(cmd: string): Array<Record<string, unknown>>;
  // Replace or add the answer of one command.
  answer(cmd: string, value: MockAnswer): void;
  // Deliver a native event to every current listener, inside act().
  emit(event: string, payload: unknown): Promise<void>;
  // Events with at least one listener.
  listening(event: string): number;
}

const I18N_DEFAULTS = ["en", "de", "es", "fr", "it", "ru"];

// Installs a fake shell in place of the native one. Commands without an answer reject with
// the shell's "command X not found" text. The translation facility answers by
// default with "en" and the six codes, and setting a locale emits
// `i18n:locale_changed` as the shell does.
export function mockBridge(answers: Record<string, MockAnswer> = {}): MockBridge {
  const table = new Map<string, MockAnswer>();
  let shellLocale = "en";
  table.set("i18n:current_locale", () => shellLocale);
  table.set("i18n:available_locales", () => I18N_DEFAULTS);
  table.set("i18n:set_locale", (args: Record<string, unknown>) => {
    shellLocale = String(args.locale);
    queueMicrotask(() => deliver("i18n:locale_changed", shellLocale));
    return null;
  });
  for (const [cmd, value] of Object.entries(answers)) table.set(cmd, value);

  const listeners = new Map<number, { event: string; handler: EventHandler }>();
  let nextId = 1;
  const calls: MockBridge["calls"] = [];
  const order: string[] = [];

  const deliver = (event: string, payload: unknown) => {
    for (const [id, l] of Array.from(listeners)) {
      if (l.event === event) l.handler({ event, id, payload });
    }
  };

  const shell: ShellBridge = {
    invoke(cmd, args = {}) {
      calls.push({ cmd, args });
      order.push(cmd);
      if (!table.has(cmd)) return Promise.reject(`command ${cmd} not found`);
      const value = table.get(cmd);
      try {
        return Promise.resolve(typeof value === "function" ? value(args) : value);
      } catch (e) {
        return Promise.reject(e);
      }
    },
    listen(event, handler) {
      order.push(`listen ${event}`);
      const id = nextId++;
      listeners.set(id, { event, handler });
      return Promise.resolve(() => {
        listeners.delete(id);
      });
    },
  };
  setShellForTest(shell);

  return {
    order,
    calls,
    callsOf: (cmd) => calls.filter((c) => c.cmd === cmd).map((c) => c.args),
    answer: (cmd, value) => {
      table.set(cmd, value);
    },
    emit: async (event, payload) => {
      await act(async () => {
        deliver(event, payload);
      });
    },
    listening: (event) => Array.from(listeners.values()).filter((l) => l.event === event).length,
  };
}

// A promise with its settle functions exposed, to hold an answer back.
export function deferred<T = unknown>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
