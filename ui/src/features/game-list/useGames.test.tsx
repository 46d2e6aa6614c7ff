import { act, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import App from "../../App";
import type { GameInfo } from "../../bridge";
import { resetTranslationsForTest } from "../../i18n/setup";
import { foc, gh3, grid, deferred, type MockAnswer, renderPage } from "../../test-utils";

const startPage = (answers: Record<string, MockAnswer> = {}) => renderPage(<App />, answers);

const sidebar = () => screen.getByRole("navigation");
const rowNames = () =>
  within(sidebar())
    .queryAllByRole("button")
    .map((b) => b.textContent);
const heading = () => screen.getByRole("heading", { level: 1 });
const toasts = () =>
  Array.from(document.querySelectorAll<HTMLElement>("[data-level]")).map((el) => [
    el.dataset.level,
    el.querySelector("p")?.textContent,
  ]);

describe("game list", () => {
  beforeEach(() => resetTranslationsForTest());
  afterEach(() => vi.restoreAllMocks());

  it("lists the games in the order received and selects the first", async () => {
    await startPage({ list_games: [gh3(), grid(), foc()] });
    expect(rowNames()).toEqual(["Guitar Hero III", "GRID", "Transformers: Fall of Cybertron"]);
    expect(heading()).toHaveTextContent("Guitar Hero III");
    const selected = within(sidebar()).getByRole("button", { current: true });
    expect(selected).toHaveTextContent("Guitar Hero III");
  });

  it("falls back to the built-in pictures when the record has none", async () => {
    await startPage({ list_games: [grid({ logoUrl: "" }), gh3({ logoUrl: "https://cdn.test/gh3.png" })] });
    expect(screen.getAllByRole("img", { name: "GRID icon" })[0]).toHaveAttribute("src", "/assets/grid-C6Lw-ZzL.png");
    expect(screen.getByRole("img", { name: "Guitar Hero III icon" })).toHaveAttribute(
      "src",
      "https://cdn.test/gh3.png",
    );
  });

  it("keeps the selection across re-reads, also when the row moves", async () => {
    const bridge = await startPage({ list_games: [gh3(), grid()] });
    await userEvent.click(within(sidebar()).getByRole("button", { name: /GRID/ }));
    expect(heading()).toHaveTextContent("GRID");
    bridge.answer("list_games", [grid({ favorite: true }), gh3()]);
    await bridge.emit("update_progress", { game_id: "grid", step: "Done", progress: null, error: null });
    expect(rowNames()).toEqual(["GRID", "Guitar Hero III"]);
    expect(heading()).toHaveTextContent("GRID");
  });

  it("shows the no-selection text when the selected game leaves the list, and an empty list selects nothing", async () => {
    const bridge = await startPage({ list_games: [] });
    expect(screen.getByText("Select a game")).toBeInTheDocument();
    bridge.answer("list_games", [gh3()]);
    await bridge.emit("update_progress", { game_id: "grid", step: "Done", progress: null, error: null });
    expect(heading()).toHaveTextContent("Guitar Hero III");
    bridge.answer("list_games", [grid()]);
    await bridge.emit("update_progress", { game_id: "grid", step: "Done", progress: null, error: null });
    expect(screen.getByText("Select a game")).toBeInTheDocument();
  });

  it("shows placeholder rows and the page skeleton while the list loads", async () => {
    const list = deferred<GameInfo[]>();
    await startPage({ list_games: () => list.promise });
    expect(screen.getAllByTestId("game-row-skeleton")).toHaveLength(4);
    expect(screen.getByTestId("game-page-skeleton")).toBeInTheDocument();
    await act(async () => list.resolve([grid()]));
    expect(screen.queryByTestId("game-row-skeleton")).toBeNull();
    expect(heading()).toHaveTextContent("GRID");
  });

  it.each([
    [
      "the update-service flag",
      { is_updater_service_available: () => Promise.reject("db down") },
      "launcher game startup failed",
      0,
    ],
    ["the list", { list_games: () => Promise.reject("db down") }, "list_games failed", 1],
  ])("a failed read of %s ends loading with an error toast", async (_, answers, consoleText, listReads) => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const bridge = await startPage(answers);
    expect(error).toHaveBeenCalledWith(consoleText, "db down");
    expect(toasts()).toEqual([["error", "db down"]]);
    expect(bridge.callsOf("list_games")).toHaveLength(listReads);
    expect(screen.queryByTestId("game-row-skeleton")).toBeNull();
    expect(screen.getByText("Select a game")).toBeInTheDocument();
  });

  it("collapses to icons with the heading still shown and the names as tooltips", async () => {
    await startPage({ list_games: [grid()] });
    expect(within(sidebar()).getByRole("button", { name: /GRID/ })).not.toHaveAttribute("title");
    await userEvent.click(screen.getByRole("button", { name: "Collapse sidebar" }));
    expect(within(sidebar()).getByText("Games")).toBeInTheDocument();
    expect(within(sidebar()).getByText("GRID").parentElement).toHaveClass("opacity-0", "pointer-events-none");
    expect(within(sidebar()).getByRole("button", { name: /GRID/ })).toHaveAttribute("title", "GRID");
    expect(screen.getByRole("button", { name: "Settings" })).not.toHaveTextContent("Settings");
    await userEvent.click(screen.getByRole("button", { name: "Expand sidebar" }));
    expect(within(sidebar()).getByText("GRID").parentElement).toHaveClass("opacity-100", "delay-150");
  });
});

describe("favourites", () => {
  beforeEach(() => resetTranslationsForTest());
  afterEach(() => vi.restoreAllMocks());

  it("moves a new favourite to the end of the favourites at once, then shows the stored order", async () => {
    const stored = deferred();
    const bridge = await startPage({
      list_games: [foc({ favorite: true }), gh3(), grid()],
      set_game_favorite: () => stored.promise,
    });
    await userEvent.click(within(sidebar()).getByRole("button", { name: /GRID/ }));
    await userEvent.click(screen.getByRole("button", { name: "Add to favorites" }));
    expect(rowNames()).toEqual(["Transformers: Fall of Cybertron", "GRID", "Guitar Hero III"]);
    expect(screen.getByRole("button", { name: "Remove from favorites" })).toHaveAttribute("aria-pressed", "true");
    expect(bridge.callsOf("set_game_favorite")).toEqual([{ id: "grid", favorite: true }]);

    bridge.answer("list_games", [grid({ favorite: true }), foc({ favorite: true }), gh3()]);
    await act(async () => stored.resolve(null));
    expect(rowNames()).toEqual(["GRID", "Transformers: Fall of Cybertron", "Guitar Hero III"]);
  });

  it("restores the stored order after a failure, with the native text as a toast", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const stored = deferred();
    const bridge = await startPage({
      list_games: [foc({ favorite: true }), gh3({ favorite: true }), grid()],
      set_game_favorite: () => stored.promise,
    });
    await userEvent.click(screen.getByRole("button", { name: "Remove from favorites" }));
    expect(rowNames()).toEqual(["Guitar Hero III", "Transformers: Fall of Cybertron", "GRID"]);
    await act(async () => stored.reject("database is locked"));
    expect(error).toHaveBeenCalledWith("set_game_favorite failed", "database is locked");
    expect(toasts()).toEqual([["error", "database is locked"]]);
    expect(rowNames()).toEqual(["Transformers: Fall of Cybertron", "Guitar Hero III", "GRID"]);
    expect(bridge.callsOf("list_games")).toHaveLength(2);
  });

  it("a second press before the answer toggles from what is shown", async () => {
    const answers = [deferred(), deferred()];
    let n = 0;
    const bridge = await startPage({ list_games: [grid()], set_game_favorite: () => answers[n++].promise });
    await userEvent.click(screen.getByRole("button", { name: "Add to favorites" }));
    await userEvent.click(screen.getByRole("button", { name: "Remove from favorites" }));
    expect(bridge.callsOf("set_game_favorite")).toEqual([
      { id: "grid", favorite: true },
      { id: "grid", favorite: false },
    ]);
  });
});

describe("starting a game", () => {
  beforeEach(() => resetTranslationsForTest());
  afterEach(() => vi.restoreAllMocks());

  it.each([
    ["success shows nothing and reads nothing", () => null, []],
    ["a refusal shows the native text", () => Promise.reject("Executable missing"), [["error", "Executable missing"]]],
  ])("%s", async (_, answer, shown) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const bridge = await startPage({ list_games: [grid({ installed: true, localPath: "/g" })], start_game: answer });
    await userEvent.click(screen.getByRole("button", { name: "Start" }));
    expect(bridge.callsOf("start_game")).toEqual([{ id: "grid" }]);
    expect(bridge.callsOf("list_games")).toHaveLength(1);
    expect(toasts()).toEqual(shown);
  });
});
