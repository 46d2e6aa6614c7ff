import i18n from "i18next";
import { initReactI18next } from "react-i18next";
import { invoke, listenEvent } from "../bridge";
import { matchLocale, supportedLocales } from "./locales";

type Bundle = Record<string, unknown>;

const bundleFiles = import.meta.glob<Bundle>("./locales/*.json", { eager: true, import: "default" });

// The bundles in the order of `supportedLocales`; a code without a file has none.
export function bundleTable(): Array<[string, Bundle]> {
  const table: Array<[string, Bundle]> = [];
  for (const code of supportedLocales) {
    const bundle = bundleFiles[`./locales/${code}.json`];
    if (bundle) table.push([code, bundle]);
  }
  return table;
}

// The shell translation facility.
export const shellLocale = {
  current: () => invoke("i18n:current_locale"),
  available: () => invoke("i18n:available_locales"),
  set: (locale: string) => invoke("i18n:set_locale", { locale }),
};

function loadBundles(): void {
  for (const [code, bundle] of bundleTable()) {
    i18n.removeResourceBundle(code, "translation");
    const texts: Record<string, string> = {};
    for (const [key, value] of Object.entries(bundle)) {
      if (key !== "_version") texts[key] = String(value);
    }
    i18n.addResourceBundle(code, "translation", texts, true, true);
  }
}

export async function initI18nLibrary(): Promise<void> {
  if (!i18n.isInitialized) {
    // The document says which language it is in, so that screen readers
    // read it with that language's rules.
    i18n.on("languageChanged", (language: string) => {
      document.documentElement.lang = language;
    });
    await i18n.use(initReactI18next).init({
      resources: {},
      lng: "en",
      fallbackLng: "en",
      interpolation: { escapeValue: false },
      keySeparator: false,
      // Keys are plain strings; a colon in a text key is not a namespace.
      nsSeparator: false,
      returnNull: false,
    });
  }
  loadBundles();
}

let started: Promise<void> | null = null;
let subscribed = false;

async function runInit(): Promise<void> {
  await initI18nLibrary();
  const reported = await shellLocale.current();
  const match = matchLocale(reported, supportedLocales);
  if (match !== reported) await shellLocale.set(match);
  await i18n.changeLanguage(match);
  if (!subscribed) {
    await listenEvent("i18n:locale_changed", (e) => {
      void i18n.changeLanguage(matchLocale(String(e.payload), supportedLocales));
    });
    subscribed = true;
  }
}

// Prepares translations once and hands every later caller the same outcome.
// A failed start is forgotten, so the next language step tries again instead
// of failing for the rest of the run.
export function initTranslations(): Promise<void> {
  if (!started) {
    const attempt = runInit();
    started = attempt;
    attempt.catch(() => {
      if (started === attempt) started = null;
    });
  }
  return started;
}

export async function loadAvailableLocales(): Promise<string[]> {
  await initTranslations();
  return shellLocale.available();
}

export async function currentShellLocale(): Promise<string> {
  const available = await loadAvailableLocales();
  return matchLocale(await shellLocale.current(), available);
}

export async function applyLocale(locale: string): Promise<string> {
  const match = matchLocale(locale, await loadAvailableLocales());
  await shellLocale.set(match);
  await i18n.changeLanguage(match);
  return match;
}

// Forgets the cached start so a test can run it again.
export function resetTranslationsForTest(): void {
  started = null;
  subscribed = false;
}
