import { createContext, useContext, type ReactNode } from "react";
import type { LauncherAuthState, LauncherLoginPending } from "../../bridge";
import type { LanguageOption } from "../../i18n";

// What the settings dialog shows and changes: the page's language and the
// launcher account. The page frame provides it once.
export interface Settings {
  currentLocale: string;
  languageOptions: readonly LanguageOption[];
  launcherAuthState: LauncherAuthState;
  pendingLogin: LauncherLoginPending | null;
  isAuthBusy: boolean;
  onLocaleChanged: (locale: string) => void;
  onStartLogin: () => void;
  onLogout: () => void;
  onCancelPendingLogin: () => void;
}

const SettingsContext = createContext<Settings | null>(null);

export function SettingsProvider({ value, children }: { value: Settings; children: ReactNode }) {
  return <SettingsContext.Provider value={value}>{children}</SettingsContext.Provider>;
}

export function useSettings(): Settings {
  const settings = useContext(SettingsContext);
  if (!settings) throw new Error("useSettings needs a SettingsProvider above it");
  return settings;
}
