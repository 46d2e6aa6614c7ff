import { useTranslation } from "react-i18next";
import { websiteDomain } from "../../buildSettings";
import { Modal } from "../../components/Modal";
import { PRIMARY_BUTTON, SECONDARY_BUTTON } from "../../components/buttons";

export interface LoginPromptModalProps {
  isOpen: boolean;
  pendingLogin: boolean;
  isAuthBusy: boolean;
  onDismiss: () => void;
  onStartLogin: () => void;
}

export function LoginPromptModal({ isOpen, pendingLogin, isAuthBusy, onDismiss, onStartLogin }: LoginPromptModalProps) {
  const { t } = useTranslation();
  const footer = (
    <div className="flex justify-end gap-2">
      {/* Keyed: a new button takes the focus when the view changes. */}
      {pendingLogin ? (
        <button key="cancel" type="button" className={SECONDARY_BUTTON} onClick={onDismiss} autoFocus>
          {t("common.cancel")}
        </button>
      ) : (
        <>
          <button type="button" className={SECONDARY_BUTTON} onClick={onDismiss}>
            {t("auth.skip_for_now", "Skip for now")}
          </button>
          <button type="button" className={PRIMARY_BUTTON} onClick={onStartLogin} disabled={isAuthBusy} autoFocus>
            {t("auth.sign_in", "Sign in")}
          </button>
        </>
      )}
    </div>
  );
  return (
    <Modal
      isOpen={isOpen}
      onClose={onDismiss}
      size="sm"
      title={t("auth.login_title", `Sign in to ${websiteDomain}`)}
      footer={footer}
    >
      {pendingLogin ? (
        <div className="flex flex-col gap-2">
          <p className="text-lg text-white">{t("auth.waiting_for_browser", "Waiting for browser approval...")}</p>
          <p className="text-sm text-gray-300">
            {t("auth.approve_in_browser", "Approve the login in your browser to connect this launcher.")}
          </p>
        </div>
      ) : (
        <p className="text-sm text-gray-300">
          {t("auth.prompt_intro", `Connect your ${websiteDomain} account to this launcher.`)}
        </p>
      )}
    </Modal>
  );
}
