import { act, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import App from "../../App";
import { resetTranslationsForTest } from "../../i18n/setup";
import { foc, deferred, type MockAnswer, renderPage } from "../../test-utils";

const ARTICLE = { id: 1, data: { en: { title: "Season two", body: "Maps" } } };

const startPage = (answers: Record<string, MockAnswer> = {}) =>
  renderPage(<App />, { list_games: [foc()], ...answers });

beforeEach(() => resetTranslationsForTest());
afterEach(() => vi.restoreAllMocks());

describe("the game view's tabs", () => {
  it("keep the articles received while another tab is open, and read them again on reopening", async () => {
    let reply = deferred();
    const bridge = await startPage({ get_game_news: () => reply.promise });
    await userEvent.click(await screen.findByRole("tab", { name: "News" }));
    await act(async () => reply.resolve([ARTICLE]));
    expect(screen.getByRole("heading", { name: "Season two" })).toBeInTheDocument();
    await userEvent.click(screen.getByRole("tab", { name: "FAQ" }));
    reply = deferred();
    await userEvent.click(screen.getByRole("tab", { name: "News" }));
    expect(screen.getByRole("heading", { name: "Season two" })).toBeInTheDocument();
    expect(bridge.callsOf("get_game_news")).toEqual([{ gameId: foc().id }, { gameId: foc().id }]);
  });

  it("keep reading the sessions every 30 s while another tab is open", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      const bridge = await startPage();
      const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
      await user.click(await screen.findByRole("tab", { name: "Help" }));
      const before = bridge.callsOf("get_game_sessions").length;
      expect(before).toBe(1);
      await act(async () => {
        vi.advanceTimersByTime(30000);
      });
      expect(bridge.callsOf("get_game_sessions")).toHaveLength(2);
    } finally {
      vi.useRealTimers();
    }
  });

  it("answer the arrow keys, Home and End, with only the open tab in the Tab order", async () => {
    await startPage();
    const open = () => screen.getByRole("tab", { selected: true });
    open().focus();
    for (const [key, name] of [
      ["{ArrowRight}", "News"],
      ["{ArrowRight}", "FAQ"],
      ["{End}", "Help"],
      ["{ArrowRight}", "Sessions"],
      ["{ArrowLeft}", "Help"],
      ["{Home}", "Sessions"],
      ["{ArrowLeft}", "Help"],
    ]) {
      await userEvent.keyboard(key);
      expect([key, open().textContent, document.activeElement]).toEqual([key, name, open()]);
      expect(screen.getAllByRole("tab").map((t) => t.tabIndex)).toEqual(
        screen.getAllByRole("tab").map((t) => (t === open() ? 0 : -1)),
      );
    }
    expect(screen.getByRole("tabpanel")).toHaveAttribute("aria-labelledby", "game-tab-help");
  });
});
