// The shell injects this script into the application's page before any page
// script runs. It defines `window.__KV__`, the page's only way to the native
// side, and routes qualifying link clicks to the system's browser.
import type { EventHandler, ShellBridge } from "../bridge";

// The script-message handler with reply that WebKit exposes for the shell.
export interface NativeHandler {
  postMessage(message: string): Promise<unknown>;
}

export interface InjectedBridge extends ShellBridge {
  // Called by the shell with each native event.
  _deliver(event: string, payload: unknown): void;
}

interface NativeAnswer {
  ok: boolean;
  value?: unknown;
  error?: unknown;
}

const OPENER_SCHEMES = ["http:", "https:", "mailto:", "tel:"];

export function createBridge(handler: NativeHandler): InjectedBridge {
  // Every answer is JSON text {ok, value} or {ok: false, error}, so a rejection
  // carries exactly the native error value (the command's text).
  const invoke = (cmd: string, args?: Record<string, unknown>): Promise<unknown> => {
    let message: string;
    try {
      message = JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(String((e as Error | undefined)?.message ?? e));
    }
    return handler.postMessage(message).then((text) => {
      const answer = JSON.parse(String(text)) as NativeAnswer;
      if (answer.ok) return answer.value;
      throw answer.error;
    });
  };

  const listeners = new Map<number, { event: string; handler: EventHandler }>();
  const listen = (event: string, callback: EventHandler): Promise<() => void> =>
    invoke("event:listen", { event: String(event) }).then((id) => {
      const key = Number(id);
      listeners.set(key, { event: String(event), handler: callback });
      return () => {
        if (!listeners.delete(key)) return;
        invoke("event:unlisten", { event: String(event), id: key }).catch(() => {});
      };
    });

  const deliver = (event: string, payload: unknown): void => {
    for (const [id, l] of Array.from(listeners)) {
      if (l.event !== event) continue;
      try {
        l.handler({ event, id, payload });
      } catch (e) {
        console.error(e);
      }
    }
  };

  return { invoke, listen, _deliver: deliver };
}

// Links meant for a new tab, or clicked with Ctrl or Shift, open in the
// system's browser instead of inside the window.
export function openerClickHandler(bridge: ShellBridge): (e: MouseEvent) => void {
  return (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const target = e.target as Element | null;
    const a = target && typeof target.closest === "function" ? target.closest("a") : null;
    if (!a || !a.href) return;
    if (!(a.target === "_blank" || e.ctrlKey || e.shiftKey)) return;
    let url: URL;
    try {
      url = new URL(a.href);
    } catch {
      return;
    }
    if (!OPENER_SCHEMES.includes(url.protocol)) return;
    e.preventDefault();
    bridge.invoke("opener:open_url", { url: url.href }).catch((err: unknown) => console.error(err));
  };
}

interface ShellWindow {
  __KV__?: ShellBridge;
  webkit?: { messageHandlers?: { kv?: NativeHandler } };
  addEventListener(type: "click", listener: (e: MouseEvent) => void): void;
}

// Installs the bridge once; without the shell's handler the page stays without one.
export function installBridge(win: ShellWindow): void {
  if (win.__KV__) return;
  const handler = win.webkit?.messageHandlers?.kv;
  if (!handler) return;
  const bridge = Object.freeze(createBridge(handler));
  Object.defineProperty(win, "__KV__", { value: bridge, writable: false, configurable: false, enumerable: false });
  win.addEventListener("click", openerClickHandler(bridge));
}
