import { render, type RenderOptions } from "@testing-library/react";
import i18n from "i18next";
import type { ReactElement } from "react";
import { I18nextProvider } from "react-i18next";
import { initI18nLibrary } from "../i18n/setup";

// Renders with the real translation bundles, in English unless a language is
// given. No bridge call is made for the set-up; install one with mockBridge().
export async function renderWithProviders(
  ui: ReactElement,
  { language = "en", ...options }: RenderOptions & { language?: string } = {},
) {
  await initI18nLibrary();
  await i18n.changeLanguage(language);
  return render(<I18nextProvider i18n={i18n}>{ui}</I18nextProvider>, options);
}
