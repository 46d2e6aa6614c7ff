import { invoke } from "../../bridge";
import { applyLocale } from "../../i18n";

// The choice shows at once; the saved code the native side answers (its
// normalised form) then becomes the selection. A language that cannot be
// applied is not saved.
export async function selectLanguage(code: string, setCurrentLocale: (locale: string) => void): Promise<void> {
  setCurrentLocale(code);
  try {
    await applyLocale(code);
    const saved = await invoke("set_locale_preference", { locale: code });
    if (typeof saved === "string") setCurrentLocale(saved);
  } catch (e) {
    console.error("failed to save locale preference", e);
  }
}
