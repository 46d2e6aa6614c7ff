import { act, screen, waitFor } from "@testing-library/react";
import i18n from "i18next";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import App from "./App";
import { resetTranslationsForTest } from "./i18n/setup";
import { mockBridge, pageAnswers, renderWithProviders, type MockAnswer } from "./test-utils";

const OFFLINE = "No connection to updater services. Installed games can still be launched.";

async function start(answers: Record<string, MockAnswer> = {}) {
  const bridge = mockBridge({ ...pageAnswers, ...answers });
  await renderWithProviders(<App />);
  await act(async () => {});
  return bridge;
}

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
