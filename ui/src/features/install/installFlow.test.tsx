import { act, renderHook, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import App from "../../App";
import type { DetectedInstall } from "../../bridge";
import { resetTranslationsForTest } from "../../i18n/setup";
import { foc, deferred, mockBridge, pressTwiceAtOnce, type MockAnswer, renderPage } from "../../test-utils";
import { isCancelledError, useInstallFlow } from "./useInstallFlow";

const PATH = "/games/Fall of Cybertron";
const supported: DetectedInstall = { path: PATH, is_steam: false, exe_name: null, requires_confirmation: false };
const unsupported = (exe_name: string | null): DetectedInstall => ({
  ...supported,
  exe_name,
  requires_confirmation: true,
});
const reject = (text: string) => () => Promise.reject(text);

const CONFIRM = "Confirm installation directory";
const UNSUPPORTED = "Unsupported game file";
const SAVED = "Installation directory saved for Transformers: Fall of Cybertron.";
const UPDATED = "Installation directory updated.";

const startPage = (answers: Record<string, MockAnswer> = {}) =>
  renderPage(<App />, { list_games: [foc()], ...answers });

// The dialog left open; a closing one stays until its exit animation ends.
async function expectDialog(title: string | null) {
  if (title === null) await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
  else {
    await screen.findByRole("dialog", { name: title });
    await waitFor(() => expect(screen.getAllByRole("dialog")).toHaveLength(1));
  }
}
const toasts = () =>
  Array.from(document.querySelectorAll<HTMLElement>("[data-level]")).map((el) => [
    el.dataset.level,
    el.querySelector("p")?.textContent,
  ]);
const press = async (...names: string[]) => {
  for (const name of names) await userEvent.click(await screen.findByRole("button", { name }));
};

beforeEach(() => resetTranslationsForTest());
afterEach(() => vi.restoreAllMocks());

describe("install flow", () => {
  // Each case: the native answers, the buttons pressed after Find, then the
  // dialog left open, the toasts shown, the saves sent and whether the list
  // was read again.
  it.each<[string, Record<string, MockAnswer>, string[], string | null, string[][], object[], boolean]>([
    [
      "detection finds nothing, the picker saves",
      { auto_detect_game: null, pick_game_install_dir: supported },
      [],
      null,
      [["success", UPDATED]],
      [],
      true,
    ],
    [
      "detection finds nothing, the picked build is unsupported",
      { auto_detect_game: null, pick_game_install_dir: unsupported("TFOC.exe") },
      [],
      UNSUPPORTED,
      [],
      [],
      false,
    ],
    [
      "detection finds nothing, the picker is closed",
      { auto_detect_game: null, pick_game_install_dir: reject("Folder picker canceled") },
      [],
      null,
      [],
      [],
      false,
    ],
    [
      "detection finds nothing, the picked folder holds no game",
      { auto_detect_game: null, pick_game_install_dir: reject("The requested game could not be found.") },
      [],
      null,
      [["error", "The requested game could not be found."]],
      [],
      false,
    ],
    [
      "detection fails",
      { auto_detect_game: reject("The game path is inaccessible.") },
      [],
      null,
      [["error", "The game path is inaccessible."]],
      [],
      false,
    ],
    ["a detected folder waits for confirmation", { auto_detect_game: supported }, [], CONFIRM, [], [], false],
    [
      "a detected folder is used",
      { auto_detect_game: supported, set_game_install_dir: supported },
      ["Use this folder"],
      null,
      [["success", SAVED]],
      [{ id: foc().id, path: PATH }],
      true,
    ],
    ["a detected folder is cancelled", { auto_detect_game: supported }, ["Cancel"], null, [], [], false],
    [
      "using a detected folder turns out unsupported",
      { auto_detect_game: supported, set_game_install_dir: unsupported(null) },
      ["Use this folder"],
      UNSUPPORTED,
      [],
      [{ id: foc().id, path: PATH }],
      false,
    ],
    [
      "using a detected folder fails",
      { auto_detect_game: supported, set_game_install_dir: reject("database is locked") },
      ["Use this folder"],
      CONFIRM,
      [["error", "database is locked"]],
      [{ id: foc().id, path: PATH }],
      false,
    ],
    [
      "pick by hand from the dialog, picker closed",
      { auto_detect_game: supported, pick_game_install_dir: reject("User CANCELLED the dialog") },
      ["Pick by hand"],
      CONFIRM,
      [],
      [],
      false,
    ],
    [
      "pick by hand from the dialog, saved",
      { auto_detect_game: supported, pick_game_install_dir: supported },
      ["Pick by hand"],
      null,
      [["success", UPDATED]],
      [],
      true,
    ],
    ["an unsupported build is refused", { auto_detect_game: unsupported("TFOC.exe") }, ["No"], null, [], [], false],
    [
      "an unsupported build is accepted",
      { auto_detect_game: unsupported("TFOC.exe"), set_game_install_dir: supported },
      ["Yes"],
      null,
      [["success", SAVED]],
      [{ id: foc().id, path: PATH, allowUnsupportedVersion: true, allow_unsupported_version: true }],
      true,
    ],
    [
      "accepting an unsupported build fails",
      { auto_detect_game: unsupported("TFOC.exe"), set_game_install_dir: reject("IO error: denied") },
      ["Yes"],
      UNSUPPORTED,
      [["error", "IO error: denied"]],
      [{ id: foc().id, path: PATH, allowUnsupportedVersion: true, allow_unsupported_version: true }],
      false,
    ],
  ])("%s", async (_, answers, presses, dialog, shown, saves, reread) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const bridge = await startPage(answers);
    await press("Find");
    await press(...presses);
    await expectDialog(dialog);
    expect(toasts()).toEqual(shown);
    expect(bridge.callsOf("set_game_install_dir")).toEqual(saves);
    expect(bridge.callsOf("list_games")).toHaveLength(reread ? 2 : 1);
  });

  it("names the game and the folder in the confirmation, and the executable in the question", async () => {
    const bridge = await startPage({ auto_detect_game: supported, set_game_install_dir: unsupported(null) });
    await press("Find");
    const dialog = await screen.findByRole("dialog");
    expect(dialog).toHaveTextContent("I found a possible installation directory for Transformers: Fall of Cybertron.");
    expect(screen.getByTestId("detected-path")).toHaveTextContent(PATH);
    await press("Use this folder");
    expect(await screen.findByRole("dialog", { name: UNSUPPORTED })).toHaveTextContent(
      'Game "game.exe" file is not supported.',
    );
    expect(bridge.callsOf("auto_detect_game")).toEqual([{ id: foc().id }]);
  });

  it("closes the dialog with Escape without saving", async () => {
    const bridge = await startPage({ auto_detect_game: unsupported("TFOC.exe") });
    await press("Find");
    await expectDialog(UNSUPPORTED);
    await userEvent.keyboard("{Escape}");
    await expectDialog(null);
    expect(bridge.callsOf("set_game_install_dir")).toEqual([]);
  });

  it.each([["Use this folder"], ["Pick by hand"]])("keeps the dialog's buttons busy while %s runs", async (name) => {
    const answer = deferred<DetectedInstall>();
    const bridge = await startPage({
      auto_detect_game: supported,
      set_game_install_dir: () => answer.promise,
      pick_game_install_dir: () => answer.promise,
    });
    await press("Find");
    await pressTwiceAtOnce(await screen.findByRole("button", { name }));
    expect(screen.getByRole("button", { name: "Use this folder" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Pick by hand" })).toBeDisabled();
    await userEvent.click(screen.getByRole("button", { name: "Use this folder" }));
    const sent = bridge.calls.filter((c) => ["set_game_install_dir", "pick_game_install_dir"].includes(c.cmd));
    expect(sent).toHaveLength(1);
    await act(async () => answer.resolve(supported));
    await expectDialog(null);
  });
});

describe("Find while the update service is down", () => {
  it("warns with the offline text and asks the native side nothing", async () => {
    const bridge = mockBridge({});
    const push = vi.fn();
    const { result } = renderHook(() =>
      useInstallFlow({
        t: (key) => key,
        pushNotification: push,
        isUpdaterServiceAvailable: false,
        gameNameFor: (id) => id,
        refreshGames: async () => {},
      }),
    );
    await act(() => result.current.onFind("grid"));
    expect(push).toHaveBeenCalledWith("warning", "notification.offline_mode");
    expect(bridge.calls).toEqual([]);
  });
});

describe("isCancelledError", () => {
  it.each([
    ["Folder picker canceled", true],
    ["CANCELLED by user", true],
    [new Error("Dialog Canceled"), true],
    ["Invalid folder path", false],
    [{ reason: "cancel" }, false],
  ])("%j -> %s", (error, cancelled) => {
    expect(isCancelledError(error)).toBe(cancelled);
  });
});
