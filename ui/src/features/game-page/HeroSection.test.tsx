import { act, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import App from "../../App";
import type { GameInfo } from "../../bridge";
import { resetTranslationsForTest } from "../../i18n/setup";
import { gh3, grid, deferred, pressTwiceAtOnce, type MockAnswer, renderPage } from "../../test-utils";
import { cssUrl } from "./cssUrl";

const startPage = (answers: Record<string, MockAnswer> = {}) => renderPage(<App />, answers);

const mainButton = () =>
  within(screen.getByRole("heading", { level: 1 }).parentElement!)
    .getAllByRole("button")
    .at(-1)!;
const toasts = () =>
  Array.from(document.querySelectorAll<HTMLElement>("[data-level]")).map((el) => [
    el.dataset.level,
    el.querySelector("p")?.textContent,
  ]);
const ACTION_COMMANDS = ["auto_detect_game", "update_game", "start_game"];

beforeEach(() => resetTranslationsForTest());
afterEach(() => vi.restoreAllMocks());

describe("main action", () => {
  const installed = { installed: true, localPath: "C:\\Games\\GRID" };
  it.each<[string, Partial<GameInfo>, boolean, string, boolean, { cmd: string; args: object } | null]>([
    ["not installed", { latestVersion: "2" }, true, "Find", false, { cmd: "auto_detect_game", args: { id: "grid" } }],
    ["not installed, service offline", { version: "2", latestVersion: "2" }, false, "Find", true, null],
    [
      "installed, no latest",
      { ...installed, version: "1" },
      false,
      "Start",
      false,
      { cmd: "start_game", args: { id: "grid" } },
    ],
    [
      "installed, no version",
      { ...installed, latestVersion: "2" },
      true,
      "Update client files",
      false,
      { cmd: "update_game", args: { gameId: "grid" } },
    ],
    [
      "installed, newer version",
      { ...installed, version: "3", latestVersion: "2" },
      true,
      "Update client files",
      false,
      { cmd: "update_game", args: { gameId: "grid" } },
    ],
    [
      "installed, same number written differently",
      { ...installed, version: "2.0", latestVersion: "2" },
      true,
      "Update client files",
      false,
      { cmd: "update_game", args: { gameId: "grid" } },
    ],
    [
      "installed, up to date",
      { ...installed, version: "2", latestVersion: "2" },
      true,
      "Start",
      false,
      { cmd: "start_game", args: { id: "grid" } },
    ],
  ])("%s", async (_, record, available, label, disabled, sent) => {
    const bridge = await startPage({
      list_games: [grid(record)],
      is_updater_service_available: available,
      auto_detect_game: null,
      pick_game_install_dir: () => Promise.reject("Folder picker canceled"),
      start_game: null,
      update_game: null,
    });
    const button = mainButton();
    expect(button).toHaveTextContent(label);
    expect((button as HTMLButtonElement).disabled).toBe(disabled);
    await userEvent.click(button);
    const calls = bridge.calls.filter((c) => ACTION_COMMANDS.includes(c.cmd));
    expect(calls).toEqual(sent ? [sent] : []);
    if (disabled) {
      expect(button).toHaveAttribute("title", "no connection to updater service");
      expect(button.parentElement).toHaveClass("tooltip", "tooltip-bottom");
      expect(button.parentElement).toHaveAttribute("data-tip", "no connection to updater service");
    }
  });

  it("sends one update per game while it runs, also across a change of game", async () => {
    const running = deferred();
    vi.spyOn(console, "error").mockImplementation(() => {});
    const bridge = await startPage({
      list_games: [grid({ installed: true, latestVersion: "2" }), gh3({ installed: true, latestVersion: "2" })],
      update_game: () => running.promise,
    });
    await pressTwiceAtOnce(mainButton());
    expect(mainButton()).toBeDisabled();
    await userEvent.click(screen.getByRole("button", { name: /Guitar Hero III/ }));
    expect(mainButton()).toBeEnabled();
    await userEvent.click(screen.getByRole("button", { name: /GRID/ }));
    expect(mainButton()).toBeDisabled();
    expect(bridge.callsOf("update_game")).toEqual([{ gameId: "grid" }]);

    await act(async () => running.reject("checksum verification failed"));
    expect(toasts()).toEqual([["error", "checksum verification failed"]]);
    expect(console.error).toHaveBeenCalledWith("update_game failed", "checksum verification failed");
    expect(mainButton()).toBeEnabled();
  });

  it("keeps the focus beside the main action while its update runs and gives it back after", async () => {
    const running = deferred();
    vi.spyOn(console, "error").mockImplementation(() => {});
    await startPage({
      list_games: [grid({ installed: true, latestVersion: "2" })],
      update_game: () => running.promise,
    });
    mainButton().focus();
    await userEvent.keyboard("{Enter}");
    expect(mainButton()).toBeDisabled();
    await waitFor(() => expect(document.activeElement).toBe(mainButton().closest("[tabindex]")));
    await act(async () => running.reject("checksum verification failed"));
    await waitFor(() => expect(document.activeElement).toBe(mainButton()));
  });
});

describe("hero", () => {
  it("shows install state, versions and the install path as plain text", async () => {
    const path = "C:\\Games\\<b>GRID</b>";
    await startPage({ list_games: [grid({ installed: true, localPath: path, version: "1.0", latestVersion: "1.1" })] });
    const meta = document.querySelector("[data-purpose=hero-metadata]")!;
    expect(meta).toHaveTextContent("Installed: Yes");
    expect(meta).toHaveTextContent("Version: 1.0");
    expect(meta).toHaveTextContent("Latest: 1.1");
    expect(screen.getByRole("button", { name: "Show install path" })).toHaveAttribute("title", "Show install path");
    expect(screen.getByTestId("install-path-box")).toHaveTextContent(`Install path${path}`);
    expect(meta.querySelector("b")).toBeNull();
  });

  it("shows dashes for a game without path and versions", async () => {
    await startPage({ list_games: [grid()] });
    const meta = document.querySelector("[data-purpose=hero-metadata]")!;
    expect(meta).toHaveTextContent("Installed: No");
    expect(meta).toHaveTextContent("Version: -");
    expect(meta).toHaveTextContent("Latest: -");
    expect(screen.getByTestId("install-path-box")).toHaveTextContent("Install path-");
  });

  it.each([
    ["a given banner", "https://cdn.test/grid banner.jpg", 'url("https://cdn.test/grid banner.jpg")'],
    ["no banner", null, 'url("/assets/grid-BvMSmHYT.jpg")'],
    [
      "a banner that tries to add a layer",
      'x.jpg"), url("https://evil.test/',
      'url("x.jpg\\"), url(\\"https://evil.test/")',
    ],
  ])("sets the banner of %s as one quoted url", async (_, bannerUrl, value) => {
    await startPage({ list_games: [grid({ bannerUrl })] });
    const hero = document.querySelector<HTMLElement>("[data-purpose=hero-section]")!;
    expect(hero.style.getPropertyValue("--hero-image")).toBe(value);
    expect(hero).toHaveClass("hero-bg");
  });
});

describe("cssUrl", () => {
  it.each([
    ["/assets/a.jpg", 'url("/assets/a.jpg")'],
    ["a)b", 'url("a)b")'],
    ['a"b\\c', 'url("a\\"b\\\\c")'],
    ["a\nb;c", 'url("a\\a b;c")'],
  ])("quotes %j", (address, value) => {
    expect(cssUrl(address)).toBe(value);
  });
});

describe("online count", () => {
  const badge = () => screen.getByTestId("online-badge");

  it("shows only the current game's count and re-reads it on every pass", async () => {
    const replies: Record<string, ReturnType<typeof deferred<number>>> = {};
    const bridge = await startPage({
      list_games: [grid(), gh3()],
      get_game_online_count: ({ gameId }: Record<string, unknown>) =>
        (replies[String(gameId)] = deferred<number>()).promise,
    });
    expect(within(badge()).getByTestId("online-loading")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: /Guitar Hero III/ }));
    await act(async () => replies.grid.resolve(111));
    expect(within(badge()).getByTestId("online-loading")).toBeInTheDocument();
    await act(async () => replies.guitar_hero_3.resolve(7));
    expect(badge()).toHaveTextContent("7 Players online");

    await bridge.emit("players_updated", {});
    expect(bridge.callsOf("get_game_online_count").at(-1)).toEqual({ gameId: "guitar_hero_3" });
    // The last count stays in place under the placeholder, unseen, so the badge keeps its size.
    expect(within(badge()).getByTestId("online-loading")).toBeInTheDocument();
    expect(within(badge()).getByText("7 Players online").parentElement).toHaveClass("invisible");
    await act(async () => replies.guitar_hero_3.resolve(9));
    expect(badge()).toHaveTextContent("9 Players online");
    expect(bridge.listening("players_updated")).toBe(1);
    expect(bridge.callsOf("get_game_online_count").filter((a) => a.gameId === "grid")).toHaveLength(1);
  });

  it("shows a failed read in red until a later read succeeds", async () => {
    let answer: () => Promise<number> = () => Promise.reject("unreachable");
    const bridge = await startPage({ list_games: [grid()], get_game_online_count: () => answer() });
    expect(within(badge()).getByTitle("OnlineError")).toHaveTextContent("Couldn't fetch data");
    answer = () => Promise.resolve(42);
    await bridge.emit("players_updated", {});
    expect(badge()).toHaveTextContent("42 Players online");
  });
});
