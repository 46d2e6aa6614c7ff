import { useTranslation } from "react-i18next";
import type { LanguageOption } from "../../i18n";

export interface LanguageBoxProps {
  currentLocale: string;
  languageOptions: readonly LanguageOption[];
  onSelect: (code: string) => void;
}

export function LanguageBox({ currentLocale, languageOptions, onSelect }: LanguageBoxProps) {
  const { t } = useTranslation();
  return (
    <section className="rounded-lg border border-white/10 bg-white/5 p-4">
      <label htmlFor="language-select" className="mb-2 block text-sm font-semibold text-white">
        {t("common.language")}
      </label>
      <select
        id="language-select"
        className="select select-sm w-full border-white/10 bg-gray-900 text-white focus:outline-cyan-300"
        value={currentLocale}
        onChange={(e) => onSelect(e.target.value)}
      >
        {languageOptions.map((option) => (
          <option key={option.value} value={option.value}>
            {option.label}
          </option>
        ))}
      </select>
    </section>
  );
}
