import { useTranslation } from "react-i18next";
import { Modal } from "../../components/Modal";
import { PRIMARY_BUTTON } from "../../components/buttons";
import { AccountBox } from "./AccountBox";
import { LanguageBox } from "./LanguageBox";
import { selectLanguage } from "./selectLanguage";
import { useSettings } from "./SettingsContext";

export interface SettingsModalProps {
  isOpen: boolean;
  onClose: () => void;
}

export function SettingsModal(props: SettingsModalProps) {
  const { t } = useTranslation();
  const settings = useSettings();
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
        <AccountBox {...settings} isOpen={props.isOpen} />
        <LanguageBox
          currentLocale={settings.currentLocale}
          languageOptions={settings.languageOptions}
          onSelect={(code) => void selectLanguage(code, settings.onLocaleChanged)}
        />
      </div>
    </Modal>
  );
}
