import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ContentEntry, GameId } from "../../bridge";
import { deferred, mockBridge } from "../../test-utils";
import { CONTENT_PLACEHOLDER_MS, useGameContent } from "./useGameContent";

const article = (id: number): ContentEntry => ({ id, data: { en: { title: `t${id}`, body: "b" } } });

interface Props {
  gameId: GameId | null;
  enabled: boolean;
}

function setup(initialProps: Props) {
  return renderHook(({ gameId, enabled }: Props) => useGameContent("get_game_news", gameId, enabled), {
    initialProps,
  });
}

const wait = (ms: number) =>
  act(async () => {
    vi.advanceTimersByTime(ms);
  });

describe("useGameContent", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("shows placeholders only for a read still running after 400 ms with nothing held", async () => {
    const reply = deferred<ContentEntry[]>();
    const bridge = mockBridge({ get_game_news: () => reply.promise });
    const { result } = setup({ gameId: "grid", enabled: true });
    await wait(CONTENT_PLACEHOLDER_MS - 1);
    expect(result.current.isLoading).toBe(false);
    await wait(1);
    expect(result.current.isLoading).toBe(true);
    await act(async () => reply.resolve([article(1)]));
    expect(result.current).toEqual({ items: [article(1)], isLoading: false, error: null });
    expect(bridge.callsOf("get_game_news")).toEqual([{ gameId: "grid" }]);
  });

  it("reads nothing while disabled and once per opening; reopening keeps the held articles without placeholders", async () => {
    let reply = deferred<ContentEntry[]>();
    const bridge = mockBridge({ get_game_news: () => reply.promise });
    const { result, rerender } = setup({ gameId: "grid", enabled: false });
    await wait(1000);
    expect(bridge.callsOf("get_game_news")).toHaveLength(0);
    rerender({ gameId: "grid", enabled: true });
    await act(async () => reply.resolve([article(1)]));
    rerender({ gameId: "grid", enabled: false });
    reply = deferred();
    rerender({ gameId: "grid", enabled: true });
    await wait(1000);
    expect(result.current).toEqual({ items: [article(1)], isLoading: false, error: null });
    await act(async () => reply.resolve([article(2)]));
    expect(result.current.items).toEqual([article(2)]);
    expect(bridge.callsOf("get_game_news")).toHaveLength(2);
  });

  it("reports a failure after a success and keeps the held articles", async () => {
    let fail = false;
    mockBridge({ get_game_news: () => (fail ? Promise.reject("cache broken") : [article(1)]) });
    const { result, rerender } = setup({ gameId: "grid", enabled: true });
    await wait(0);
    fail = true;
    rerender({ gameId: "grid", enabled: false });
    rerender({ gameId: "grid", enabled: true });
    await wait(0);
    expect(result.current).toEqual({ items: [article(1)], isLoading: false, error: "error.fetch_data" });
  });

  it("ignores the reply of a read that is no longer current and empties on a change of game", async () => {
    const stale = deferred<ContentEntry[]>();
    mockBridge({
      get_game_news: (args: Record<string, unknown>) => (args.gameId === "grid" ? stale.promise : [article(9)]),
    });
    const { result, rerender } = setup({ gameId: "grid", enabled: true });
    await wait(CONTENT_PLACEHOLDER_MS);
    expect(result.current.isLoading).toBe(true);
    rerender({ gameId: "singularity", enabled: false });
    expect(result.current).toEqual({ items: [], isLoading: false, error: null });
    await act(async () => stale.resolve([article(1)]));
    expect(result.current.items).toEqual([]);
    rerender({ gameId: "singularity", enabled: true });
    await wait(0);
    expect(result.current.items).toEqual([article(9)]);
    rerender({ gameId: null, enabled: true });
    expect(result.current).toEqual({ items: [], isLoading: false, error: null });
  });
});
