import { act, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import i18n from "i18next";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { LauncherAuthState } from "../../bridge";
import { languageOptions } from "../../i18n";
import { resetTranslationsForTest } from "../../i18n/setup";
import { deferred, mockBridge, renderWithProviders } from "../../test-utils";
import { selectLanguage } from "./selectLanguage";
import { SettingsProvider, type Settings } from "./SettingsContext";
import { SettingsModal, type SettingsModalProps } from "./SettingsModal";

const signedIn = (user: Partial<NonNullable<LauncherAuthState["user"]>>, expires_at: string | null = null) => ({
  logged_in: true,
  user: { id: "u1", email: null, username: null, ...user },
  expires_at,
});

// The dialog as the page frame shows it, open unless told.
function settingsModal(fields: Partial<Settings & SettingsModalProps> = {}) {
  const { isOpen = true, onClose = () => {}, ...given } = fields;
  const settings: Settings = {
    currentLocale: "en",
    languageOptions,
    launcherAuthState: { logged_in: false, user: null, expires_at: null },
    pendingLogin: null,
    isAuthBusy: false,
    onLocaleChanged: () => {},
    onStartLogin: () => {},
    onLogout: () => {},
    onCancelPendingLogin: () => {},
    ...given,
  };
  return (
    <SettingsProvider value={settings}>
      <SettingsModal isOpen={isOpen} onClose={onClose} />
    </SettingsProvider>
  );
}

const name = () => screen.getByTestId("account-name").textContent;

describe("account box", () => {
  it("masks an address until revealed, and again after the dialog is reopened", async () => {
    const auth = signedIn({ email: "player@example.com" });
    const { rerender } = await renderWithProviders(settingsModal({ launcherAuthState: auth }));
    expect(await screen.findByTestId("account-name")).toHaveTextContent("******@***********");
    await userEvent.click(screen.getByRole("button", { name: "Show email" }));
    expect(name()).toBe("player@example.com");
    expect(screen.getByRole("button", { name: "Hide email" })).toBeInTheDocument();
    rerender(settingsModal({ launcherAuthState: auth, isOpen: false }));
    rerender(settingsModal({ launcherAuthState: auth }));
    expect(name()).toBe("******@***********");
  });

  it.each([
    ["a plain username unmasked, without eye button", { username: "neo", email: "a@b.co" }, "neo", false],
    ["a username that looks like an address masked", { username: "x@y.io" }, "*@****", true],
  ])("shows %s", async (_, user, shown, eye) => {
    await renderWithProviders(settingsModal({ launcherAuthState: signedIn(user) }));
    expect(name()).toBe(shown);
    expect(screen.queryByRole("button", { name: "Show email" }) !== null).toBe(eye);
  });

  it.each([
    ["a date as local date and time", "2030-05-06T07:08:09Z", new Date("2030-05-06T07:08:09Z").toLocaleString()],
    ["a text that is not a date as it came", "next tuesday", "next tuesday"],
  ])("shows the expiry of %s", async (_, expires, text) => {
    await renderWithProviders(settingsModal({ launcherAuthState: signedIn({ username: "neo" }, expires) }));
    expect(screen.getByText(`Session expires ${text}`)).toBeInTheDocument();
  });

  it("shows no expiry line without one", async () => {
    await renderWithProviders(settingsModal({ launcherAuthState: signedIn({ username: "neo" }) }));
    expect(screen.queryByText(/Session expires/)).toBeNull();
  });

  it("offers a disabled loading button while busy, and Cancel while waiting", async () => {
    const onCancelPendingLogin = vi.fn();
    const { rerender } = await renderWithProviders(settingsModal({ isAuthBusy: true }));
    expect(screen.getByRole("button", { name: "Loading..." })).toBeDisabled();
    rerender(
      settingsModal({ pendingLogin: { pending: true, request_id: "r", expires_at: "x" }, onCancelPendingLogin }),
    );
    expect(screen.getByText("Complete the approval in your browser.")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(onCancelPendingLogin).toHaveBeenCalledOnce();
  });

  it("lists the six languages in order and shows the current one", async () => {
    await renderWithProviders(settingsModal({ currentLocale: "it" }));
    const select = screen.getByLabelText("Language") as HTMLSelectElement;
    expect(Array.from(select.options).map((o) => [o.value, o.text])).toEqual([
      ["en", "English"],
      ["de", "Deutsch"],
      ["es", "Español"],
      ["fr", "Français"],
      ["it", "Italiano"],
      ["ru", "Русский"],
    ]);
    expect(select.value).toBe("it");
  });
});

describe("selectLanguage", () => {
  beforeEach(() => resetTranslationsForTest());
  afterEach(() => vi.restoreAllMocks());

  it("shows the choice at once, applies it, then saves it and shows the saved code", async () => {
    const save = deferred<string>();
    const bridge = mockBridge({ set_locale_preference: () => save.promise });
    const seen: string[] = [];
    const done = selectLanguage("ru", (code) => seen.push(code));
    expect(seen).toEqual(["ru"]);
    await vi.waitFor(() => expect(bridge.callsOf("set_locale_preference")).toEqual([{ locale: "ru" }]));
    const order = bridge.order.filter((c) => c === "i18n:set_locale" || c === "set_locale_preference");
    expect(order.slice(-2)).toEqual(["i18n:set_locale", "set_locale_preference"]);
    expect(i18n.language).toBe("ru");
    await act(async () => save.resolve("ru"));
    await done;
    expect(seen).toEqual(["ru", "ru"]);
  });

  it("keeps the applied language when saving fails", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    mockBridge({ set_locale_preference: () => Promise.reject("db locked") });
    const seen: string[] = [];
    await selectLanguage("de", (code) => seen.push(code));
    expect(seen).toEqual(["de"]);
    expect(i18n.language).toBe("de");
    expect(console.error).toHaveBeenCalledWith("failed to save locale preference", "db locked");
  });

  it("does not save a language that cannot be applied", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const bridge = mockBridge({
      "i18n:set_locale": () => Promise.reject("facility down"),
      set_locale_preference: "fr",
    });
    await selectLanguage("fr", () => {});
    expect(bridge.callsOf("set_locale_preference")).toEqual([]);
  });
});
