import { act, renderHook, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import App from "../../App";
import { resetTranslationsForTest } from "../../i18n/setup";
import { deferred, mockBridge, renderWithProviders, type MockAnswer } from "../../test-utils";
import { useLauncherAuth } from "./useLauncherAuth";

const SIGNED_OUT = { logged_in: false, user: null, expires_at: null };
const USER = { id: "u1", email: "player@example.com", username: null };
const PENDING = { pending: true, request_id: "r1", expires_at: "2030-01-01T00:00:00Z" };

async function start(answers: Record<string, MockAnswer> = {}) {
  const bridge = mockBridge({
    get_locale_preference: null,
    is_updater_service_available: true,
    list_games: [],
    launcher_auth_state: SIGNED_OUT,
    take_startup_notification: null,
    get_launcher_login_prompt_dismissed: false,
    set_launcher_login_prompt_dismissed: null,
    launcher_auth_start_login: PENDING,
    launcher_auth_logout: SIGNED_OUT,
    ...answers,
  });
  await renderWithProviders(<App />);
  await act(async () => {});
  return bridge;
}

const toasts = () =>
  Array.from(document.querySelectorAll<HTMLElement>("[data-level]")).map((el) => [
    el.dataset.level,
    el.textContent?.replace("✕", ""),
  ]);

describe("sign-in prompt", () => {
  beforeEach(() => resetTranslationsForTest());
  afterEach(() => vi.restoreAllMocks());

  it("opens only once both the sign-in state and the saved choice have been read", async () => {
    const state = deferred();
    const bridge = await start({ launcher_auth_state: () => state.promise });
    expect(screen.queryByRole("dialog")).toBeNull();
    await act(async () => state.resolve(SIGNED_OUT));
    expect(await screen.findByRole("dialog", { name: "Sign in to 127.0.0.1" })).toBeInTheDocument();
    expect(bridge.callsOf("launcher_auth_state")).toHaveLength(1);
  });

  it.each([
    ["a saved dismissal", { get_launcher_login_prompt_dismissed: true }],
    ["a signed-in user", { launcher_auth_state: { logged_in: true, user: USER, expires_at: null } }],
  ])("stays closed for %s", async (_, answers) => {
    await start(answers);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("opens when either read fails, counting it as signed out and not dismissed", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    await start({
      launcher_auth_state: () => Promise.reject("db"),
      get_launcher_login_prompt_dismissed: () => Promise.reject("db"),
    });
    expect(await screen.findByRole("dialog")).toBeInTheDocument();
    expect(console.error).toHaveBeenCalledWith("failed to load launcher auth state", "db");
  });

  it("Skip for now closes it for good and saves the choice", async () => {
    const bridge = await start();
    await userEvent.click(await screen.findByRole("button", { name: "Skip for now" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(bridge.callsOf("set_launcher_login_prompt_dismissed")).toEqual([{ dismissed: true }]);
  });

  it("signs in through the browser: waiting view, then the unmasked name in a success toast", async () => {
    const bridge = await start();
    await userEvent.click(await screen.findByRole("button", { name: "Sign in" }));
    expect(await screen.findByText("Waiting for browser approval...")).toBeInTheDocument();
    expect(toasts()).toEqual([["info", "Continue login in your browser"]]);
    await bridge.emit("launcher-auth://completed", { loggedIn: true, user: USER, expiresAt: "2030-01-01T00:00:00Z" });
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(toasts()).toContainEqual(["success", "Signed in as player@example.com"]);
    expect(bridge.callsOf("set_launcher_login_prompt_dismissed")).toEqual([{ dismissed: true }]);
  });

  it("shows a failed sign-in as an error toast and leaves the waiting view", async () => {
    const bridge = await start();
    await userEvent.click(await screen.findByRole("button", { name: "Sign in" }));
    await screen.findByText("Waiting for browser approval...");
    await bridge.emit("launcher-auth://failed", {});
    expect(await screen.findByRole("button", { name: "Sign in" })).toBeEnabled();
    expect(toasts()).toContainEqual(["error", "Launcher login failed"]);
  });

  it("reports a sign-in that cannot start with the native text", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    await start({ launcher_auth_start_login: () => Promise.reject("Could not open website login: no browser") });
    await userEvent.click(await screen.findByRole("button", { name: "Sign in" }));
    await waitFor(() => expect(toasts()).toEqual([["error", "Could not open website login: no browser"]]));
    expect(console.error).toHaveBeenCalledWith(
      "launcher_auth_start_login failed",
      "Could not open website login: no browser",
    );
    expect(screen.queryByText("Waiting for browser approval...")).toBeNull();
  });
});

describe("useLauncherAuth", () => {
  it("keeps waiting for a newer sign-in when an abandoned earlier one fails late", async () => {
    const onFailed = vi.fn();
    const bridge = mockBridge({ launcher_auth_state: SIGNED_OUT, launcher_auth_start_login: PENDING });
    const { result } = renderHook(() => useLauncherAuth({ onCompleted: () => {}, onFailed }));
    await act(async () => {});
    await act(() => result.current.startLogin());
    act(() => result.current.cancelPendingLogin());
    await act(() => result.current.startLogin());
    await bridge.emit("launcher-auth://failed", { message: "Launcher login timed out" });
    expect(result.current.pendingLogin).toEqual(PENDING);
    expect(onFailed).toHaveBeenCalledWith("Launcher login timed out");
    await bridge.emit("launcher-auth://failed", { message: "Launcher login timed out" });
    expect(result.current.pendingLogin).toBeNull();
  });

  it("is busy from the first read until its answer, whatever the outcome", async () => {
    const state = deferred();
    mockBridge({ launcher_auth_state: () => state.promise });
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { result } = renderHook(() => useLauncherAuth({ onCompleted: () => {}, onFailed: () => {} }));
    expect(result.current.loading).toBe(true);
    await act(async () => state.reject("db"));
    expect(result.current.loading).toBe(false);
    expect(result.current.authState).toEqual(SIGNED_OUT);
  });
});
