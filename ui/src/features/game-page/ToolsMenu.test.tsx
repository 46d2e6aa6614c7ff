import { act, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import App from "../../App";
import type { GameInfo } from "../../bridge";
import { resetTranslationsForTest } from "../../i18n/setup";
import { foc, gh3, grid, wfc, deferred, pressTwiceAtOnce, type MockAnswer, renderPage } from "../../test-utils";

const startPage = (answers: Record<string, MockAnswer> = {}) => renderPage(<App />, answers);

const openMenu = () => userEvent.click(screen.getByRole("button", { name: "Tools" }));
const entries = () => screen.queryAllByRole("menuitem").map((e) => e.textContent);
const entry = (name: string) => screen.getByRole("menuitem", { name });
const toasts = () =>
  Array.from(document.querySelectorAll<HTMLElement>("[data-level]")).map((el) => [
    el.dataset.level,
    el.querySelector("p")?.textContent,
  ]);

const CHANGE = "Change install directory";
const CLEAR = "Clear launcher DB entry";
const PROFILE = "Clear transprofile";
const CUSTOMCHAR = "Clear customchar";

beforeEach(() => resetTranslationsForTest());
afterEach(() => vi.restoreAllMocks());

describe("tools menu", () => {
  const on = { installed: true, localPath: "/games/x" };
  it.each<[string, GameInfo, boolean, string[]]>([
    ["Guitar Hero III installed", gh3(on), false, [CHANGE, CLEAR]],
    ["Guitar Hero III not installed", gh3(), false, [CLEAR]],
    ["War for Cybertron not installed", wfc(), false, [CLEAR, PROFILE]],
    ["Fall of Cybertron installed", foc(on), false, [CHANGE, CLEAR, PROFILE, CUSTOMCHAR]],
    ["a debug build", grid(), true, [CLEAR, "DEBUG: Show progress bar"]],
  ])("offers for %s only its entries", async (_, game, debug, shown) => {
    await startPage({ list_games: [game], is_debug_build: debug });
    expect(entries()).toEqual([]);
    await openMenu();
    expect(entries()).toEqual(shown);
  });

  it("clears the launcher entry: re-reads the list and closes; a failure keeps it open", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    let answer: () => Promise<unknown> = () => Promise.reject("Failed to clear game entry: disk I/O error");
    const bridge = await startPage({ list_games: [grid(on)], clear_game_entry: () => answer() });
    await openMenu();
    await userEvent.click(entry(CLEAR));
    expect(toasts()).toEqual([["error", "Failed to clear game entry: disk I/O error"]]);
    expect(console.error).toHaveBeenCalledWith("clear_game_entry failed", "Failed to clear game entry: disk I/O error");
    expect(entries()).toContain(CLEAR);

    answer = () => Promise.resolve(null);
    bridge.answer("list_games", [grid()]);
    await userEvent.click(entry(CLEAR));
    expect(bridge.callsOf("clear_game_entry")).toEqual([{ id: "grid" }, { id: "grid" }]);
    expect(entries()).toEqual([]);
    expect(screen.getByRole("button", { name: "Find" })).toBeInTheDocument();
  });

  it.each([
    ["clear_transprofile", PROFILE],
    ["clear_customchar", CUSTOMCHAR],
  ])("%s closes on success and keeps the menu open on failure without a re-read", async (cmd, text) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const bridge = await startPage({
      list_games: [foc(on)],
      [cmd]: () => Promise.reject("Game not found in database"),
    });
    await openMenu();
    await userEvent.click(entry(text));
    expect(console.error).toHaveBeenCalledWith(`${cmd} failed`, "Game not found in database");
    expect(toasts()).toEqual([["error", "Game not found in database"]]);
    bridge.answer(cmd, null);
    await userEvent.click(entry(text));
    expect(entries()).toEqual([]);
    expect(bridge.callsOf(cmd)).toEqual([{ id: foc().id }, { id: foc().id }]);
    expect(bridge.callsOf("list_games")).toHaveLength(1);
  });

  it("keeps its entries busy while a command runs, so a double press sends one", async () => {
    const cleared = deferred();
    const bridge = await startPage({ list_games: [grid()], clear_game_entry: () => cleared.promise });
    await openMenu();
    await pressTwiceAtOnce(entry(CLEAR));
    expect(entry(CLEAR)).toBeDisabled();
    expect(bridge.callsOf("clear_game_entry")).toHaveLength(1);
    await act(async () => cleared.resolve(null));
    expect(entries()).toEqual([]);
  });

  it("closes after changing the install folder, also when the picker was closed", async () => {
    const bridge = await startPage({
      list_games: [grid(on)],
      pick_game_install_dir: () => Promise.reject("Folder picker canceled"),
    });
    await openMenu();
    await userEvent.click(entry(CHANGE));
    expect(bridge.callsOf("pick_game_install_dir")).toEqual([{ id: "grid" }]);
    expect(entries()).toEqual([]);
    expect(toasts()).toEqual([]);
  });

  it("stays open on a press elsewhere and when another game is selected", async () => {
    await startPage({ list_games: [grid(), gh3()] });
    await openMenu();
    await userEvent.keyboard("{Escape}");
    await userEvent.click(screen.getByRole("button", { name: /Guitar Hero III/ }));
    expect(entries()).toEqual([CLEAR]);
    await openMenu();
    expect(entries()).toEqual([]);
  });

  it("toggles the debug progress bar from a debug build", async () => {
    await startPage({ list_games: [grid()], is_debug_build: true });
    await openMenu();
    await userEvent.click(entry("DEBUG: Show progress bar"));
    expect(screen.getByTestId("update-text")).toHaveTextContent("Downloading update");
    await openMenu();
    await userEvent.click(entry("DEBUG: Hide progress bar"));
    expect(screen.queryByTestId("update-bar")).toBeNull();
  });

  it("takes the focus to its first entry and moves it with the arrow keys, Home and End", async () => {
    await startPage({ list_games: [foc(on)] });
    screen.getByRole("button", { name: "Tools" }).focus();
    await userEvent.keyboard("{Enter}");
    const steps: Array<[string, string]> = [
      ["{ArrowDown}", CLEAR],
      ["{ArrowDown}", PROFILE],
      ["{End}", CUSTOMCHAR],
      ["{ArrowDown}", CHANGE],
      ["{ArrowUp}", CUSTOMCHAR],
      ["{Home}", CHANGE],
      ["{Escape}", CHANGE],
    ];
    expect(document.activeElement).toBe(entry(CHANGE));
    for (const [key, expected] of steps) {
      await userEvent.keyboard(key);
      expect([key, document.activeElement?.textContent]).toEqual([key, expected]);
    }
  });

  it("gives the focus back to its button when an entry's action closes it", async () => {
    const bridge = await startPage({ list_games: [grid()], clear_game_entry: null });
    screen.getByRole("button", { name: "Tools" }).focus();
    await userEvent.keyboard("{Enter}");
    expect(document.activeElement).toBe(entry(CLEAR));
    await userEvent.keyboard("{Enter}");
    expect(bridge.callsOf("clear_game_entry")).toEqual([{ id: "grid" }]);
    expect(entries()).toEqual([]);
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Tools" }));
  });

  it("holds the focus while its busy entry is disabled and gives it back to the entry after a failure", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const cleared = deferred();
    await startPage({ list_games: [grid()], clear_game_entry: () => cleared.promise });
    screen.getByRole("button", { name: "Tools" }).focus();
    await userEvent.keyboard("{Enter}");
    await userEvent.keyboard("{Enter}");
    expect(entry(CLEAR)).toBeDisabled();
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole("menu")));
    await act(async () => cleared.reject("Failed to clear game entry: disk I/O error"));
    await waitFor(() => expect(document.activeElement).toBe(entry(CLEAR)));
  });
});
