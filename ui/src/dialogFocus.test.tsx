import { act, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import App from "./App";
import type { DetectedInstall } from "./bridge";
import { resetTranslationsForTest } from "./i18n/setup";
import { deferred, foc, type MockAnswer, pageAnswers, renderPage } from "./test-utils";

const detected: DetectedInstall = { path: "/games/foc", is_steam: false, exe_name: null, requires_confirmation: false };

const focused = () => document.activeElement as HTMLElement;
const button = (name: string) => screen.getByRole("button", { name });

// Presses Tab (or Shift+Tab) twice as often as the dialog has controls and
// gives each control that had the focus on the way.
async function walk(dialog: HTMLElement, shift: boolean): Promise<HTMLElement[]> {
  const count = dialog.querySelectorAll("button:not([disabled]), select").length;
  const seen: HTMLElement[] = [];
  for (let i = 0; i < 2 * count; i++) {
    await userEvent.tab({ shift });
    seen.push(focused());
  }
  return seen;
}

beforeEach(() => resetTranslationsForTest());
afterEach(() => vi.restoreAllMocks());

describe("dialogs and the keyboard focus", () => {
  // Each case: the answers, the control that opens the dialog by keyboard
  // (none: it opens at start), its title and its controls in Tab order.
  it.each<[string, Record<string, MockAnswer>, string | null, string, string[]]>([
    [
      "the sign-in prompt",
      { get_launcher_login_prompt_dismissed: false, set_launcher_login_prompt_dismissed: null },
      null,
      /^Sign in to /.source,
      ["Close", "Skip for now", "Sign in"],
    ],
    ["the settings", {}, "Settings", "Settings", ["Close", "Sign in", "Language", "Close"]],
    [
      "the install-folder confirmation",
      { auto_detect_game: detected },
      "Find",
      "Confirm installation directory",
      ["Close", "Cancel", "Pick by hand", "Use this folder"],
    ],
    [
      "the unsupported-file dialog",
      { auto_detect_game: { ...detected, requires_confirmation: true } },
      "Find",
      "Unsupported game file",
      ["Close", "No", "Yes"],
    ],
  ])(
    "%s keeps Tab and Shift+Tab inside and gives the focus back on Escape",
    async (_, answers, opener, title, controls) => {
      await renderPage(<App />, { list_games: [foc()], ...answers });
      if (opener) {
        button(opener).focus();
        await userEvent.keyboard("{Enter}");
      }
      const dialog = await screen.findByRole("dialog", { name: new RegExp(title) });
      expect(screen.getByRole("main").closest("[inert]")).not.toBeNull();
      expect(dialog.closest("[inert]")).toBeNull();

      const name = (el: HTMLElement) =>
        el.getAttribute("aria-label") ?? (el instanceof HTMLSelectElement ? el.labels[0]?.textContent : el.textContent);
      const forward = await walk(dialog, false);
      expect(forward.every((el) => dialog.contains(el))).toBe(true);
      const from = forward.indexOf(dialog.querySelector("button")!);
      expect(forward.slice(from, from + controls.length).map(name)).toEqual(controls);
      const backward = await walk(dialog, true);
      expect(backward.every((el) => dialog.contains(el))).toBe(true);
      expect(new Set(backward).size).toBe(controls.length);

      await userEvent.keyboard("{Escape}");
      await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
      // Without an opener, the focus goes to the page's first control.
      expect(focused()).toBe(button(opener ?? "Collapse sidebar"));
      expect(screen.getByRole("main").closest("[inert]")).toBeNull();
    },
  );

  it("gives the focus back to the control in the dialog beneath, then to the page", async () => {
    const dismissed = deferred();
    await renderPage(<App />, {
      get_launcher_login_prompt_dismissed: () => dismissed.promise,
      set_launcher_login_prompt_dismissed: null,
    });
    button("Settings").focus();
    await userEvent.keyboard("{Enter}");
    const settings = await screen.findByRole("dialog", { name: "Settings" });
    const signIn = within(settings).getByRole("button", { name: "Sign in" });
    signIn.focus();

    // The prompt opens over the settings once the start reads have ended.
    await act(async () => dismissed.resolve(false));
    const prompt = await screen.findByRole("dialog", { name: /^Sign in to / });
    expect(settings.closest("[inert]")).not.toBeNull();
    expect((await walk(prompt, true)).every((el) => prompt.contains(el))).toBe(true);

    await userEvent.keyboard("{Escape}");
    await waitFor(() => expect(screen.getAllByRole("dialog")).toHaveLength(1));
    expect(focused()).toBe(signIn);
    expect(settings.closest("[inert]")).toBeNull();

    await userEvent.keyboard("{Escape}");
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(focused()).toBe(button("Settings"));
  });

  // Each case: the start's answers, and what happens once the settings are
  // open and before the toast arrives (nothing, or the prompt opening over them).
  it.each<[string, Record<string, MockAnswer>, boolean, "before" | "after"]>([
    [
      "shown before the dialog opens",
      { take_startup_notification: { level: "error", message: "offline" } },
      false,
      "before",
    ],
    ["arriving after the dialog opened", {}, false, "after"],
    ["arriving over two stacked dialogs", { set_launcher_login_prompt_dismissed: null }, true, "after"],
  ])("a toast %s closes by its ✕ and leaves the dialog open with its focus", async (_, answers, stacked, arrives) => {
    const dismissed = deferred();
    const bridge = await renderPage(<App />, {
      ...answers,
      get_launcher_login_prompt_dismissed: () => dismissed.promise,
    });
    button("Settings").focus();
    await userEvent.keyboard("{Enter}");
    let dialog = await screen.findByRole("dialog", { name: "Settings" });
    if (stacked) {
      await act(async () => dismissed.resolve(false));
      dialog = await screen.findByRole("dialog", { name: /^Sign in to / });
    }
    await waitFor(() => expect(dialog.contains(focused())).toBe(true));
    const inDialog = focused();
    if (arrives === "after") await bridge.emit("app_notification", { level: "error", message: "offline" });

    const toast = await screen.findByRole("alert");
    expect(toast.closest("[inert]")).toBeNull();
    await userEvent.click(within(toast).getByRole("button", { name: "Close notification" }));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getAllByRole("dialog")).toHaveLength(stacked ? 2 : 1);
    expect(focused()).toBe(inDialog);
    expect(bridge.callsOf("set_launcher_login_prompt_dismissed")).toEqual([]);

    // The update bar is drawn beneath the dialogs: it stays out of reach
    // whatever was on screen when the dialog opened.
    await bridge.emit("update_progress", { game_id: "foc", step: "Downloading", progress: 5 });
    expect(screen.getByTestId("update-bar").closest("[inert]")).not.toBeNull();
    expect(dialog.closest("[inert]")).toBeNull();
  });

  // Each case: the account's state, the button pressed, the command it waits
  // on, how that ends, and the control that then takes the focus in place of
  // the busy button.
  const emailUser = { logged_in: true, user: { id: "u1", email: "neo@example.com", username: null }, expires_at: null };
  it.each<[string, MockAnswer, string, string, (answer: ReturnType<typeof deferred>) => void, string]>([
    [
      "Sign in answered: the waiting view's Cancel",
      pageAnswers.launcher_auth_state,
      "Sign in",
      "launcher_auth_start_login",
      (a) => a.resolve({ pending: true, request_id: "r1" }),
      "Cancel",
    ],
    [
      "Sign in failed: Sign in again",
      pageAnswers.launcher_auth_state,
      "Sign in",
      "launcher_auth_start_login",
      (a) => a.reject("Could not open website login: no browser"),
      "Sign in",
    ],
    [
      "Logout beside a masked address: Sign in",
      emailUser,
      "Logout",
      "launcher_auth_logout",
      (a) => a.resolve(pageAnswers.launcher_auth_state),
      "Sign in",
    ],
  ])("the settings keep the focus while a button is busy; %s", async (_, state, pressed, command, settle, then) => {
    const answer = deferred();
    await renderPage(<App />, {
      launcher_auth_state: state,
      [command]: () => answer.promise,
      set_launcher_login_prompt_dismissed: null,
    });
    button("Settings").focus();
    await userEvent.keyboard("{Enter}");
    const dialog = await screen.findByRole("dialog", { name: "Settings" });
    const busy = within(dialog).getByRole("button", { name: pressed });
    busy.focus();
    await userEvent.keyboard("{Enter}");
    // Busy, the button is disabled: the dialog holds the focus meanwhile.
    await waitFor(() => expect(busy).toBeDisabled());
    await waitFor(() => expect(focused()).toBe(dialog));

    await act(async () => settle(answer));
    await waitFor(() => expect(focused()).toBe(within(dialog).getByRole("button", { name: then })));
    // A press on the toast's text, over the dialog, leaves the focus there.
    await userEvent.click(screen.getByTestId("toasts").querySelector("p")!);
    expect(focused()).toBe(within(dialog).getByRole("button", { name: then }));
    await userEvent.tab();
    expect(dialog.contains(focused())).toBe(true);
  });

  it("without a dialog, a toast or the update bar closed by keyboard hands the focus on, then back", async () => {
    const bridge = await renderPage(<App />);
    const start = button("Settings");
    start.focus();
    await bridge.emit("app_notification", { level: "error", message: "one" });
    await bridge.emit("app_notification", { level: "warning", message: "two" });
    const closes = () => screen.getAllByRole("button", { name: "Close notification" });
    // The focus comes to the toasts from the page, as Tab would bring it.
    closes()[0]!.focus();
    await userEvent.keyboard("{Enter}");
    expect(focused()).toBe(closes()[0]);
    expect(focused().closest("[data-level]")).toHaveTextContent("two");
    await userEvent.keyboard("{Enter}");
    expect(screen.queryAllByRole("alert")).toEqual([]);
    expect(focused()).toBe(start);

    await bridge.emit("update_progress", { game_id: "foc", step: "Downloading", progress: 5 });
    within(screen.getByTestId("update-bar")).getByRole("button", { name: "Close" }).focus();
    await userEvent.keyboard("{Enter}");
    expect(screen.queryByTestId("update-bar")).toBeNull();
    expect(focused()).toBe(start);
  });
});
