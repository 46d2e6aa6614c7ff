import { useEffect, useState } from "react";
import { invoke } from "../bridge";
import { applyLocale, currentShellLocale, languageOptions, type LanguageOption } from "../i18n";

export interface LocalePreference {
  currentLocale: string;
  setCurrentLocale: (locale: string) => void;
  languageOptions: readonly LanguageOption[];
}

// The saved language, or the shell's when none is saved, applied at start.
export function useLocalePreference(): LocalePreference {
  const [currentLocale, setCurrentLocale] = useState("en");

  useEffect(() => {
    invoke("get_locale_preference")
      .then(async (saved) => {
        const locale = saved ?? (await currentShellLocale());
        setCurrentLocale(locale);
        await applyLocale(locale);
      })
      .catch((e) => console.error("failed to load locales", e));
  }, []);

  return { currentLocale, setCurrentLocale, languageOptions };
}
