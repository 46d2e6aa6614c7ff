import { afterEach, describe, expect, it } from "vitest";
import { errorText, invoke, type ShellBridge } from "./bridge";

describe("invoke", () => {
  afterEach(() => {
    globalThis.__KV__ = undefined;
  });

  it("passes the command and its arguments to the shell and resolves with its answer", async () => {
    const calls: Array<[string, unknown]> = [];
    globalThis.__KV__ = {
      invoke: (cmd, args) => {
        calls.push([cmd, args]);
        return Promise.resolve(false);
      },
      listen: () => Promise.resolve(() => {}),
    } satisfies ShellBridge;
    await expect(invoke("is_updater_service_available")).resolves.toBe(false);
    expect(calls).toEqual([["is_updater_service_available", {}]]);
  });

  it("rejects with text when no shell is present", async () => {
    await expect(invoke("list_games")).rejects.toBe("The launcher shell is not available");
  });
});

describe("errorText", () => {
  it.each([
    ["Game not found in DB", "Game not found in DB"],
    [new Error("boom"), "boom"],
    [{ code: 3 }, '{"code":3}'],
  ])("turns %o into display text", (reason, text) => {
    expect(errorText(reason)).toBe(text);
  });

  it("falls back to the plain string form when JSON fails", () => {
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    expect(errorText(cyclic)).toBe("[object Object]");
  });
});
