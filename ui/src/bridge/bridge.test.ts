import { describe, expect, it } from "vitest";
import { mockBridge } from "../test-utils";
import { errorText, invoke, listenEvent, NO_SHELL, type BridgeEvent } from "./bridge";
import type { Commands, NoneUnmatched, UnmatchedCommands } from "./commands";
import type { AppNotification, GameInfo } from "./types";
import { titleFacts } from "./titles";
import { useEvent } from "./useEvent";

describe("invoke", () => {
  it("passes the command and one argument object to the shell and resolves with its answer", async () => {
    const bridge = mockBridge({ set_game_favorite: null });
    await expect(invoke("set_game_favorite", { id: "grid", favorite: true })).resolves.toBeNull();
    expect(bridge.calls).toEqual([{ cmd: "set_game_favorite", args: { id: "grid", favorite: true } }]);
  });

  it("rejects with the native error value unchanged", async () => {
    mockBridge({ start_game: () => Promise.reject("Game not installed") });
    await expect(invoke("start_game", { id: "grid" })).rejects.toBe("Game not installed");
  });

  it("rejects with text when no shell is present", async () => {
    await expect(invoke("list_games")).rejects.toBe(NO_SHELL);
    await expect(listenEvent("update_progress", () => {})).rejects.toBe(NO_SHELL);
  });

  it("refuses unknown commands, wrong arguments and misread answers when type-checked", () => {
    // Never run: the type-check of the page's tests reads these lines, and an
    // expected error that no longer occurs fails it.
    const typeChecks = async () => {
      // @ts-expect-error an unknown command
      await invoke("list_game");
      // @ts-expect-error a command that needs arguments, called without
      await invoke("start_game");
      // @ts-expect-error an argument under the wrong name
      await invoke("get_game_sessions", { id: "grid" });
      // @ts-expect-error arguments for a command that takes none
      await invoke("list_games", { id: "grid" });
      // @ts-expect-error an argument of the wrong type
      await invoke("set_game_favorite", { id: "grid", favorite: "yes" });
      const games: GameInfo[] = await invoke("list_games");
      // @ts-expect-error an answer read as another type
      const count: string = await invoke("get_game_online_count", { gameId: "grid" });
      return [games, count];
    };
    expect(typeChecks).toBeTypeOf("function");
  });

  it("holds the command map to the dispatcher's table when type-checked", () => {
    // Never run: read by the type-check, as above.
    const typeChecks = (
      // @ts-expect-error a command the dispatcher does not have
      extra: NoneUnmatched<UnmatchedCommands<Commands & { no_such_command: unknown }>>,
      // @ts-expect-error a command of the dispatcher the map lacks
      missing: NoneUnmatched<UnmatchedCommands<Omit<Commands, "refresh_schema">>>,
      // The shell's own facilities are answered before the dispatcher.
      facility: NoneUnmatched<UnmatchedCommands<Commands & { "area:command": unknown }>>,
    ) => [extra, missing, facility];
    expect(typeChecks).toBeTypeOf("function");
  });
});

describe("listenEvent", () => {
  it("hands each listener the payloads of its own event", async () => {
    const bridge = mockBridge();
    const seen: string[] = [];
    const off = await listenEvent("i18n:locale_changed", ({ payload }) => seen.push(payload));
    await listenEvent("players_updated", () => seen.push("counts"));
    await bridge.emit("i18n:locale_changed", "de");
    off();
    await bridge.emit("i18n:locale_changed", "fr");
    await bridge.emit("players_updated", {});
    expect(seen).toEqual(["de", "counts"]);
  });

  it("refuses unknown events and payloads read as another type when type-checked", () => {
    // Never run: read by the type-check, as above.
    const typeChecks = async () => {
      // @ts-expect-error an unknown event
      await listenEvent("no_such_event", () => {});
      // @ts-expect-error a payload read as another type
      await listenEvent("update_progress", (e: BridgeEvent<number>) => e);
      await listenEvent("app_notification", ({ payload }) => {
        // @ts-expect-error a field the payload does not have
        return payload.text;
      });
      // A handler may take more than the event sends, to check what arrives.
      await listenEvent("app_notification", (e: BridgeEvent<Partial<AppNotification> | null>) => e);
    };
    const useTypeChecks = () => {
      useEvent("players_updated", () => {});
      // @ts-expect-error an unknown event
      useEvent("players-updated", () => {});
      // @ts-expect-error a payload read as another type
      useEvent("i18n:locale_changed", (e: BridgeEvent<string[]>) => e);
    };
    expect([typeChecks, useTypeChecks]).toHaveLength(2);
  });
});

describe("titleFacts", () => {
  it("gives the table's extras to their titles and none to ids it does not know", () => {
    expect(titleFacts("transformers_fall_of_cybertron")).toEqual({ transprofileTool: true, customcharTool: true });
    expect(titleFacts("transformers_war_for_cybertron")).toEqual({ transprofileTool: true, customcharTool: false });
    for (const id of ["grid", "constructor", "no_such_game"]) {
      expect(titleFacts(id)).toEqual({ transprofileTool: false, customcharTool: false });
    }
  });
});

describe("errorText", () => {
  it.each([
    ["Game not found in DB", "Game not found in DB"],
    [new Error("boom"), "boom"],
    [{ code: 3 }, '{"code":3}'],
    [42, "42"],
    [null, "null"],
    [undefined, "undefined"],
  ])("turns %o into display text", (reason, text) => {
    expect(errorText(reason)).toBe(text);
  });

  it("falls back to the plain string form when JSON fails", () => {
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    expect(errorText(cyclic)).toBe("[object Object]");
  });
});
