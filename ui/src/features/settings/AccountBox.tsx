import { Eye, EyeOff } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { LauncherAuthState, LauncherLoginPending } from "../../bridge";
import { formatLocalDateTime } from "../../i18n";
import { PRIMARY_BUTTON, SECONDARY_BUTTON } from "../../components/buttons";
import { accountDisplayName, looksLikeEmail, maskEmail } from "../auth";

export interface AccountBoxProps {
  isOpen: boolean;
  launcherAuthState: LauncherAuthState;
  pendingLogin: LauncherLoginPending | null;
  isAuthBusy: boolean;
  onStartLogin: () => void;
  onLogout: () => void;
  onCancelPendingLogin: () => void;
}

// The address is hidden again each time the dialog opens and whenever another
// account signs in, so that it is shown only on an explicit request.
function useShowEmail(isOpen: boolean, userId: string | undefined) {
  const [showEmail, setShowEmail] = useState(false);
  const [shownFor, setShownFor] = useState({ isOpen, userId });
  if (shownFor.isOpen !== isOpen || shownFor.userId !== userId) {
    setShownFor({ isOpen, userId });
    setShowEmail(false);
  }
  return [showEmail, setShowEmail] as const;
}

export function AccountBox(props: AccountBoxProps) {
  const { launcherAuthState: auth, pendingLogin, isAuthBusy } = props;
  const { t } = useTranslation();
  const user = auth.logged_in ? auth.user : null;
  const [showEmail, setShowEmail] = useShowEmail(props.isOpen, user?.id);

  let view;
  if (user) {
    const name = accountDisplayName(user);
    const isEmail = looksLikeEmail(name);
    const eyeLabel = showEmail ? t("auth.hide_email", "Hide email") : t("auth.show_email", "Show email");
    view = (
      <div className="flex items-start justify-between gap-4">
        <div className="min-w-0">
          <p className="flex items-center gap-2 text-sm text-gray-200">
            <span>
              {t("auth.logged_in_as", "Logged in as")}{" "}
              <span className="font-semibold break-all text-white" data-testid="account-name">
                {isEmail && !showEmail ? maskEmail(name) : name}
              </span>
            </span>
            {isEmail ? (
              <button
                type="button"
                className="rounded p-1 text-gray-400 hover:bg-white/10 hover:text-white focus-visible:outline-2 focus-visible:outline-cyan-300"
                aria-label={eyeLabel}
                title={eyeLabel}
                onClick={() => setShowEmail((v) => !v)}
              >
                {showEmail ? <EyeOff size={16} aria-hidden="true" /> : <Eye size={16} aria-hidden="true" />}
              </button>
            ) : null}
          </p>
          {auth.expires_at ? (
            <p className="mt-1 text-xs text-gray-400">
              {t("auth.session_expires", "Session expires")} {formatLocalDateTime(auth.expires_at)}
            </p>
          ) : null}
        </div>
        <button type="button" className={SECONDARY_BUTTON} onClick={props.onLogout} disabled={isAuthBusy}>
          {t("auth.logout", "Logout")}
        </button>
      </div>
    );
  } else if (pendingLogin) {
    view = (
      <div className="flex items-start justify-between gap-4">
        <div>
          <p className="text-sm text-white">{t("auth.waiting_for_browser", "Waiting for browser approval...")}</p>
          <p className="mt-1 text-xs text-gray-400">
            {t("auth.complete_approval", "Complete the approval in your browser.")}
          </p>
        </div>
        <button type="button" className={SECONDARY_BUTTON} onClick={props.onCancelPendingLogin}>
          {t("common.cancel")}
        </button>
      </div>
    );
  } else {
    view = (
      <div className="flex items-center justify-between gap-4">
        <p className="text-sm text-gray-400">{t("auth.no_account", "No website account connected.")}</p>
        <button type="button" className={PRIMARY_BUTTON} onClick={props.onStartLogin} disabled={isAuthBusy}>
          {isAuthBusy ? t("common.loading") : t("auth.sign_in", "Sign in")}
        </button>
      </div>
    );
  }

  return (
    <section className="rounded-lg border border-white/10 bg-white/5 p-4">
      <h3 className="mb-3 text-sm font-semibold text-white">{t("auth.account_section", "KV account")}</h3>
      {view}
    </section>
  );
}
