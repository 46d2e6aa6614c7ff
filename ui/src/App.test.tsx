import { act, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import i18n from "i18next";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import App from "./App";
import { preloadModal } from "./components/Modal";
import { resetTranslationsForTest } from "./i18n/setup";
import { beginStartReads } from "./startReads";
import {
  deferred,
  gh3,
  grid,
  mockBridge,
  pageAnswers,
  renderWithProviders,
  type MockAnswer,
  type MockBridge,
  renderPage,
} from "./test-utils";

const OFFLINE = "No connection to updater services. Installed games can still be launched.";

const start = (answers: Record<string, MockAnswer> = {}) => renderPage(<App />, answers);

const toastTexts = () => Array.from(document.querySelectorAll("[data-level]")).map((el) => el.textContent);

describe("App start", () => {
  beforeEach(() => resetTranslationsForTest());
  afterEach(() => vi.restoreAllMocks());

  it("issues its start work in order without waiting for earlier replies", async () => {
    const bridge = await start();
    const frameSteps = [
      "listen app_notification",
      "get_locale_preference",
      "launcher_auth_state",
      "listen launcher-auth://completed",
      "listen launcher-auth://failed",
      "listen update_progress",
      "take_startup_notification",
      "get_launcher_login_prompt_dismissed",
    ];
    expect(bridge.order.filter((s) => frameSteps.includes(s))).toEqual(frameSteps);
  });

  it("turns the start-up notification into one error toast", async () => {
    await start({ take_startup_notification: { level: "error", message: OFFLINE } });
    expect(await screen.findByRole("alert")).toHaveTextContent(OFFLINE);
    expect(toastTexts()).toHaveLength(1);
  });

  it.each([
    ["null", null, []],
    ["an empty message", { level: "error", message: "" }, []],
    ["a missing level", { message: "careful" }, ["error"]],
    ["a warning", { level: "warning", message: "careful" }, ["warning"]],
  ])("shows a toast for %s only when it has a message", async (_, notice, levels) => {
    await start({ take_startup_notification: notice });
    const shown = Array.from(document.querySelectorAll<HTMLElement>("[data-level]")).map((el) => el.dataset.level);
    expect(shown).toEqual(levels);
  });

  it("reports a failed start-up notification read only on the console", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    await start({ take_startup_notification: () => Promise.reject("db down") });
    expect(error).toHaveBeenCalledWith("take_startup_notification failed", "db down");
    expect(toastTexts()).toEqual([]);
  });

  it("applies the saved language through the facility", async () => {
    const bridge = await start({ get_locale_preference: "de" });
    await waitFor(() => expect(i18n.language).toBe("de"));
    expect(bridge.callsOf("i18n:set_locale")).toContainEqual({ locale: "de" });
  });

  it("without a saved language applies the facility's own", async () => {
    const bridge = await start({ "i18n:current_locale": "fr", "i18n:available_locales": ["en", "fr"] });
    await waitFor(() => expect(i18n.language).toBe("fr"));
    expect(bridge.callsOf("get_locale_preference")).toHaveLength(1);
  });

  it("overrides a saved language the facility does not report with English", async () => {
    await start({ get_locale_preference: "de", "i18n:available_locales": [] });
    await waitFor(() => expect(i18n.language).toBe("en"));
  });

  it("keeps the language and logs when the saved language cannot be read", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    await i18n.changeLanguage("it");
    mockBridge({ ...pageAnswers, get_locale_preference: () => Promise.reject("db down") });
    const { render } = await import("@testing-library/react");
    render(<App />);
    await act(async () => {});
    expect(error).toHaveBeenCalledWith("failed to load locales", "db down");
    expect(i18n.language).toBe("it");
  });
});

describe("start reads made before the first render", () => {
  const START_READS = [
    "is_updater_service_available",
    "list_games",
    "launcher_auth_state",
    "take_startup_notification",
    "get_launcher_login_prompt_dismissed",
  ];
  const asked = (bridge: MockBridge) => START_READS.map((cmd) => bridge.callsOf(cmd).length);
  const toastMessages = () => Array.from(document.querySelectorAll("[data-level] p")).map((el) => el.textContent);

  beforeEach(() => resetTranslationsForTest());
  afterEach(() => vi.restoreAllMocks());

  // The first render, before any answer arriving later could be applied.
  async function firstRender(answers: Record<string, MockAnswer>) {
    const bridge = mockBridge({ ...pageAnswers, ...answers });
    await Promise.all([beginStartReads(), preloadModal()]);
    await renderWithProviders(<App />);
    return bridge;
  }

  it("shows the list, the sign-in prompt and the start-up notice at once, and asks nothing twice", async () => {
    const bridge = await firstRender({
      list_games: [gh3(), grid()],
      get_launcher_login_prompt_dismissed: false,
      take_startup_notification: { level: "error", message: OFFLINE },
    });
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("Guitar Hero III");
    expect(screen.getByRole("button", { name: /GRID/ })).toBeInTheDocument();
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    expect(toastMessages()).toEqual([OFFLINE]);
    await act(async () => {});
    expect(toastMessages()).toEqual([OFFLINE]);
    expect(asked(bridge)).toEqual([1, 1, 1, 1, 1]);
  });

  it("hands a read still on its way to its hook instead of asking again", async () => {
    const list = deferred<unknown>();
    const bridge = mockBridge({ ...pageAnswers, list_games: () => list.promise });
    void beginStartReads();
    await act(async () => {});
    await renderWithProviders(<App />);
    expect(screen.queryByRole("heading", { level: 1 })).toBeNull();
    await act(async () => list.resolve([grid()]));
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("GRID");
    expect(asked(bridge)).toEqual([1, 1, 1, 1, 1]);
  });

  it.each([
    [
      "a failed game list as one error toast",
      { list_games: () => Promise.reject("db down") },
      ["db down"],
      [1, 1, 1, 1, 1],
    ],
    [
      "a failed update-service read without asking for the list",
      { is_updater_service_available: () => Promise.reject("no service") },
      ["no service"],
      [1, 0, 1, 1, 1],
    ],
  ])("reports %s", async (_, answers, toasts, counts) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const bridge = await firstRender(answers);
    await act(async () => {});
    expect(toastMessages()).toEqual(toasts);
    expect(asked(bridge)).toEqual(counts);
  });
});

describe("dialogs and the keyboard", () => {
  beforeEach(() => resetTranslationsForTest());
  afterEach(() => vi.restoreAllMocks());

  const detected = { path: "/games/Grid", is_steam: false, exe_name: "Grid.exe", requires_confirmation: false };
  const press = async (name: string) => userEvent.click(await screen.findByRole("button", { name }));

  // Each dialog opens with the focus on the action a user expects behind
  // Enter: going on for a plain question, the safe way out of a risky one.
  it.each<[string, Record<string, MockAnswer>, string | null, string, string, (b: MockBridge) => void]>([
    [
      "the sign-in prompt",
      { get_launcher_login_prompt_dismissed: false },
      null,
      "Sign in to 127.0.0.1",
      "Sign in",
      (b) => expect(b.callsOf("launcher_auth_start_login")).toHaveLength(1),
    ],
    ["the settings", {}, "Settings", "Settings", "Close", () => expect(screen.queryByRole("dialog")).toBeNull()],
    [
      "the install folder confirmation",
      { auto_detect_game: detected, set_game_install_dir: detected },
      "Find",
      "Confirm installation directory",
      "Use this folder",
      (b) => expect(b.callsOf("set_game_install_dir")).toEqual([{ id: "grid", path: "/games/Grid" }]),
    ],
    [
      "the unsupported file question",
      { auto_detect_game: { ...detected, requires_confirmation: true } },
      "Find",
      "Unsupported game file",
      "No",
      (b) => expect(b.callsOf("set_game_install_dir")).toEqual([]),
    ],
  ])("%s opens with the focus on an action that Enter presses", async (_, answers, opener, title, focused, pressed) => {
    const bridge = await start({ list_games: [grid()], launcher_auth_start_login: new Promise(() => {}), ...answers });
    if (opener) await press(opener);
    const dialog = await screen.findByRole("dialog", { name: title });
    // By its text: the header's close button is labelled "Close" too.
    await waitFor(() =>
      expect(dialog.contains(document.activeElement) && document.activeElement?.textContent).toBe(focused),
    );
    await userEvent.keyboard("{Enter}");
    await waitFor(() => pressed(bridge));
  });

  it("moves the focus to Cancel once the sign-in prompt waits for the browser", async () => {
    await start({ get_launcher_login_prompt_dismissed: false, launcher_auth_start_login: { pending: true } });
    await screen.findByRole("dialog");
    await userEvent.keyboard("{Enter}");
    await screen.findByText("Waiting for browser approval...");
    await waitFor(() => expect(screen.getByRole("button", { name: "Cancel" })).toHaveFocus());
  });
});
