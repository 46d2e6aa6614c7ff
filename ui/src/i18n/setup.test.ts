import i18n from "i18next";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { mockBridge } from "../test-utils";
import {
  applyLocale,
  initI18nLibrary,
  initTranslations,
  loadAvailableLocales,
  resetTranslationsForTest,
} from "./setup";

const settle = () => new Promise((r) => setTimeout(r, 0));

describe("initTranslations", () => {
  beforeEach(async () => {
    resetTranslationsForTest();
    await initI18nLibrary();
    await i18n.changeLanguage("en");
  });
  afterEach(() => resetTranslationsForTest());

  it.each([
    ["de", "de", []],
    ["de-AT", "de", ["de"]],
    ["DE", "de", ["de"]],
    ["PT-br", "en", ["en"]],
    ["en", "en", []],
  ])("takes the facility's %s as %s and sets the facility to %j", async (reported, language, sets) => {
    const bridge = mockBridge({ "i18n:current_locale": reported, "i18n:set_locale": null });
    await initTranslations();
    expect(i18n.language).toBe(language);
    expect(document.documentElement.lang).toBe(language);
    expect(bridge.callsOf("i18n:set_locale").map((a) => a.locale)).toEqual(sets);
  });

  it("hands every caller the one outcome and subscribes once", async () => {
    const bridge = mockBridge();
    await Promise.all([initTranslations(), initTranslations()]);
    await initTranslations();
    expect(bridge.callsOf("i18n:current_locale")).toHaveLength(1);
    expect(bridge.listening("i18n:locale_changed")).toBe(1);
  });

  it("follows i18n:locale_changed with the matched code, in the page's lang too", async () => {
    const bridge = mockBridge();
    await initTranslations();
    await bridge.emit("i18n:locale_changed", "fr-CA");
    expect(i18n.language).toBe("fr");
    expect(document.documentElement.lang).toBe("fr");
    await bridge.emit("i18n:locale_changed", "xx");
    expect(i18n.language).toBe("en");
    expect(document.documentElement.lang).toBe("en");
  });

  it("keeps the texts flat: dotted keys, a key that prefixes others, no escaping", async () => {
    mockBridge();
    await initTranslations();
    expect(i18n.t("sessions.difficulty")).toBe("Difficulty");
    expect(i18n.t("sessions.difficulty.easy")).toBe("Easy");
    expect(i18n.t("notification.install_saved", { gameName: "Tom's <Game> & Co" })).toBe(
      "Installation directory saved for Tom's <Game> & Co.",
    );
    expect(i18n.t("no.such.key")).toBe("no.such.key");
    expect(i18n.t("update.step.Done", "Done")).toBe("Done");
    expect(i18n.exists("_version")).toBe(false);
  });

  it("fails when the facility cannot be read, and tries again on the next language step", async () => {
    let fail = true;
    const bridge = mockBridge({
      "i18n:current_locale": () => (fail ? Promise.reject("facility down") : "en"),
    });
    await expect(initTranslations()).rejects.toBe("facility down");
    await expect(loadAvailableLocales()).rejects.toBe("facility down");
    fail = false;
    await expect(applyLocale("it")).resolves.toBe("it");
    expect(i18n.language).toBe("it");
    expect(bridge.listening("i18n:locale_changed")).toBe(1);
  });
});

describe("applyLocale", () => {
  beforeEach(() => resetTranslationsForTest());

  it("matches against the facility's locales, sets the facility, then the language", async () => {
    const bridge = mockBridge({ "i18n:available_locales": ["en", "de"] });
    await expect(applyLocale("de-CH")).resolves.toBe("de");
    await settle();
    expect(i18n.language).toBe("de");
    expect(bridge.callsOf("i18n:set_locale").at(-1)).toEqual({ locale: "de" });
  });

  it("resolves to en when the facility reports no locales", async () => {
    mockBridge({ "i18n:available_locales": [] });
    await expect(applyLocale("de")).resolves.toBe("en");
    expect(i18n.language).toBe("en");
  });
});
