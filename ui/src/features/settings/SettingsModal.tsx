import { useTranslation } from "react-i18next";
import type { LauncherAuthState, LauncherLoginPending } from "../../bridge";
import { Modal } from "../../components/Modal";
import type { LanguageOption } from "../../i18n";
import { PRIMARY_BUTTON } from "../auth";
import { AccountBox } from "./AccountBox";
import { LanguageBox } from "./LanguageBox";
import { selectLanguage } from "./selectLanguage";

export interface SettingsModalProps {
  isOpen: boolean;
  currentLocale: string;
  languageOptions: readonly LanguageOption[];
  launcherAuthState: LauncherAuthState;
  pendingLogin: LauncherLoginPending | null;
  isAuthBusy: boolean;
  onClose: () => void;
  onLocaleChanged: (locale: string) => void;
  onStartLogin: () => void;
  onLogout: () => void;
  onCancelPendingLogin: () => void;
}

export function SettingsModal(props: SettingsModalProps) {
  const { t } = useTranslation();
  const footer = (
    <div className="flex justify-end">
      <button type="button" className={PRIMARY_BUTTON} onClick={props.onClose} autoFocus>
        {t("common.close")}
      </button>
    </div>
  );
  return (
    <Modal isOpen={props.isOpen} onClose={props.onClose} size="md" title={t("settings.title")} footer={footer}>
      <div className="flex flex-col gap-4">
        <AccountBox {...props} />
        <LanguageBox
          currentLocale={props.currentLocale}
          languageOptions={props.languageOptions}
          onSelect={(code) => void selectLanguage(code, props.onLocaleChanged)}
        />
      </div>
    </Modal>
  );
}
