import { afterEach, describe, expect, it, vi } from "vitest";
import { createBridge, installBridge, openerClickHandler, type NativeHandler } from "./install";

// A native end that answers each posted message from a table of commands.
function fakeNative(answers: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  const posted: Array<{ cmd: string; args: Record<string, unknown> }> = [];
  let nextId = 1;
  const handler: NativeHandler = {
    postMessage: vi.fn(async (message: string) => {
      const { cmd, args } = JSON.parse(message);
      posted.push({ cmd, args });
      if (cmd === "event:listen") return JSON.stringify({ ok: true, value: nextId++ });
      if (cmd === "event:unlisten") return JSON.stringify({ ok: true, value: null });
      const answer = answers[cmd];
      if (!answer) return JSON.stringify({ ok: false, error: `command ${cmd} not found` });
      try {
        return JSON.stringify({ ok: true, value: answer(args) });
      } catch (e) {
        return JSON.stringify({ ok: false, error: String(e) });
      }
    }),
  };
  return { handler, posted };
}

describe("invoke", () => {
  it("posts the command with its arguments and resolves with the native value", async () => {
    const native = fakeNative({ list_games: () => [{ id: "grid" }] });
    const bridge = createBridge(native.handler);
    await expect(bridge.invoke("list_games")).resolves.toEqual([{ id: "grid" }]);
    await expect(bridge.invoke("list_games", { a: 1 })).resolves.toEqual([{ id: "grid" }]);
    expect(native.posted).toEqual([
      { cmd: "list_games", args: {} },
      { cmd: "list_games", args: { a: 1 } },
    ]);
  });

  it("rejects with the native error text unchanged", async () => {
    const bridge = createBridge(fakeNative().handler);
    await expect(bridge.invoke("nope")).rejects.toBe("command nope not found");
  });

  it("rejects arguments without a JSON form before posting anything", async () => {
    const native = fakeNative();
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    await expect(createBridge(native.handler).invoke("x", cyclic)).rejects.toEqual(expect.any(String));
    expect(native.posted).toEqual([]);
  });
});

describe("events", () => {
  it("delivers each event to its own listeners until they unlisten", async () => {
    const native = fakeNative();
    const bridge = createBridge(native.handler);
    const progress = vi.fn();
    const other = vi.fn();
    const unlisten = await bridge.listen("update_progress", progress);
    await bridge.listen("players_updated", other);

    bridge._deliver("update_progress", { step: "Downloading" });
    expect(progress).toHaveBeenCalledWith({ event: "update_progress", id: 1, payload: { step: "Downloading" } });
    expect(other).not.toHaveBeenCalled();

    unlisten();
    unlisten();
    bridge._deliver("update_progress", {});
    expect(progress).toHaveBeenCalledTimes(1);
    await Promise.resolve();
    expect(native.posted.filter((p) => p.cmd === "event:unlisten")).toEqual([
      { cmd: "event:unlisten", args: { event: "update_progress", id: 1 } },
    ]);
  });

  it("keeps delivering to the other listeners when one throws", async () => {
    const bridge = createBridge(fakeNative().handler);
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const second = vi.fn();
    await bridge.listen("e", () => {
      throw new Error("boom");
    });
    await bridge.listen("e", second);
    bridge._deliver("e", 1);
    expect(second).toHaveBeenCalledTimes(1);
    expect(error).toHaveBeenCalled();
    error.mockRestore();
  });
});

describe("installBridge", () => {
  it("defines a fixed __KV__ once, and nothing without the shell's handler", () => {
    const win = { webkit: { messageHandlers: { kv: fakeNative().handler } }, addEventListener: vi.fn() } as Parameters<
      typeof installBridge
    >[0];
    installBridge(win);
    const first = win.__KV__;
    expect(first).toBeDefined();
    installBridge(win);
    expect(win.__KV__).toBe(first);
    expect(() => {
      (win as { __KV__?: unknown }).__KV__ = {};
    }).toThrow();
    expect(win.addEventListener).toHaveBeenCalledTimes(1);

    const bare = { addEventListener: vi.fn() } as Parameters<typeof installBridge>[0];
    installBridge(bare);
    expect(bare.__KV__).toBeUndefined();
  });
});

describe("link clicks", () => {
  const onClick = vi.fn();
  // Records the opener's decision, then keeps jsdom from following the link.
  let prevented = false;
  const settle = (e: Event) => {
    prevented = e.defaultPrevented;
    e.preventDefault();
  };
  afterEach(() => {
    document.body.replaceChildren();
    window.removeEventListener("click", onClick);
    window.removeEventListener("click", settle);
    onClick.mockReset();
  });

  it.each([
    { href: "https://example.invalid/news", target: "_blank", init: {}, opened: true },
    { href: "mailto:someone@example.invalid", target: "_blank", init: {}, opened: true },
    { href: "https://example.invalid/", target: "", init: { ctrlKey: true }, opened: true },
    { href: "https://example.invalid/", target: "", init: { shiftKey: true }, opened: true },
    { href: "https://example.invalid/", target: "", init: {}, opened: false },
    { href: "https://example.invalid/", target: "_blank", init: { altKey: true }, opened: false },
    { href: "https://example.invalid/", target: "_blank", init: { metaKey: true }, opened: false },
    { href: "https://example.invalid/", target: "_blank", init: { button: 1 }, opened: false },
    { href: "file:///etc/passwd", target: "_blank", init: {}, opened: false },
    { href: "javascript:void(0)", target: "_blank", init: {}, opened: false },
  ])("$href target=$target $init opens in the browser: $opened", ({ href, target, init, opened }) => {
    const invoke = vi.fn(() => Promise.resolve(null));
    const handler = openerClickHandler({ invoke, listen: vi.fn() });
    onClick.mockImplementation(handler);
    window.addEventListener("click", onClick);
    window.addEventListener("click", settle);
    const a = document.createElement("a");
    a.href = href;
    a.target = target;
    const span = document.createElement("span");
    a.append(span);
    document.body.append(a);

    const event = new MouseEvent("click", { bubbles: true, cancelable: true, ...init });
    span.dispatchEvent(event);

    expect(prevented).toBe(opened);
    expect(invoke).toHaveBeenCalledTimes(opened ? 1 : 0);
    if (opened) expect(invoke).toHaveBeenCalledWith("opener:open_url", { url: new URL(href).href });
  });
});
