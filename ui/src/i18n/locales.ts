export const supportedLocales = ["en", "de", "es", "fr", "it", "ru"] as const;

export type LocaleCode = (typeof supportedLocales)[number];

export interface LanguageOption {
  value: LocaleCode;
  label: string;
}

export const languageOptions: readonly LanguageOption[] = [
  { value: "en", label: "English" },
  { value: "de", label: "Deutsch" },
  { value: "es", label: "Español" },
  { value: "fr", label: "Français" },
  { value: "it", label: "Italiano" },
  { value: "ru", label: "Русский" },
];

// The first candidate equal to the requested code, then equal ignoring case,
// then equal to its primary subtag; "en" when none fits.
export function matchLocale(requested: string, candidates: readonly string[]): string {
  const exact = candidates.find((c) => c === requested);
  if (exact !== undefined) return exact;
  const lower = requested.toLowerCase();
  const folded = candidates.find((c) => c.toLowerCase() === lower);
  if (folded !== undefined) return folded;
  const primary = lower.split(/[-_]/, 1)[0];
  const byPrimary = candidates.find((c) => c.toLowerCase() === primary);
  if (byPrimary !== undefined) return byPrimary;
  return "en";
}
