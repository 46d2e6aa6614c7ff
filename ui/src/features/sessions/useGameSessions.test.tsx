import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { GameId, GameSession } from "../../bridge";
import { deferred, mockBridge } from "../../test-utils";
import { SESSIONS_REFRESH_MS, useGameSessions } from "./useGameSessions";

const row = (id: string): GameSession => ({ id, game_type: 1, max_players: 8, players: 2, extra_data: null });

const flush = () => act(async () => {});
const tick = (ms = SESSIONS_REFRESH_MS) =>
  act(async () => {
    vi.advanceTimersByTime(ms);
  });

describe("useGameSessions", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("reads at once and again every 30 s, replacing the list", async () => {
    let answer = [row("a")];
    const bridge = mockBridge({ get_game_sessions: () => answer });
    const { result } = renderHook(() => useGameSessions("grid"));
    await flush();
    expect(result.current).toEqual({ sessions: [row("a")], sessionsError: null });
    answer = [row("b"), row("c")];
    await tick(SESSIONS_REFRESH_MS - 1);
    expect(bridge.callsOf("get_game_sessions")).toHaveLength(1);
    await tick(1);
    expect(bridge.callsOf("get_game_sessions")).toEqual([{ gameId: "grid" }, { gameId: "grid" }]);
    expect(result.current.sessions.map((s) => s.id)).toEqual(["b", "c"]);
  });

  it("takes an answer of another shape as a failed read", async () => {
    mockBridge({ get_game_sessions: () => ({ sessions: [row("a")] }) as unknown as GameSession[] });
    const { result } = renderHook(() => useGameSessions("grid"));
    await flush();
    expect(result.current).toEqual({ sessions: [], sessionsError: "error.fetch_sessions" });
  });

  it("keeps the list but reports an error after a failed refresh, and clears it on the next success", async () => {
    let fail = false;
    mockBridge({ get_game_sessions: () => (fail ? Promise.reject("down") : [row("a")]) });
    const { result } = renderHook(() => useGameSessions("grid"));
    await flush();
    fail = true;
    await tick();
    expect(result.current).toEqual({ sessions: [row("a")], sessionsError: "error.fetch_sessions" });
    fail = false;
    await tick();
    expect(result.current).toEqual({ sessions: [row("a")], sessionsError: null });
  });

  it("does not start a refresh while the previous read of the game is still running", async () => {
    const slow = deferred<GameSession[]>();
    const bridge = mockBridge({ get_game_sessions: () => slow.promise });
    renderHook(() => useGameSessions("grid"));
    await tick();
    await tick();
    expect(bridge.callsOf("get_game_sessions")).toHaveLength(1);
    await act(async () => slow.resolve([]));
    await tick();
    expect(bridge.callsOf("get_game_sessions")).toHaveLength(2);
  });

  it("starts the next game empty and ignores the late reply of the game it left", async () => {
    const first = deferred<GameSession[]>();
    const bridge = mockBridge({
      get_game_sessions: (args: Record<string, unknown>) => (args.gameId === "grid" ? first.promise : [row("n")]),
    });
    const { result, rerender } = renderHook(({ id }: { id: GameId }) => useGameSessions(id), {
      initialProps: { id: "grid" },
    });
    rerender({ id: "need_for_speed_carbon" });
    expect(result.current.sessions).toEqual([]);
    await flush();
    await act(async () => first.resolve([row("old")]));
    expect(result.current.sessions.map((s) => s.id)).toEqual(["n"]);
    rerender({ id: undefined as unknown as GameId });
    expect(result.current).toEqual({ sessions: [], sessionsError: null });
    await tick();
    expect(bridge.callsOf("get_game_sessions")).toHaveLength(2);
  });
});
