import i18n from "i18next";
import { useCallback, useEffect, useState } from "react";
import { errorText, invoke, type LauncherUser } from "../../bridge";
import { accountDisplayName } from "./account";
import { nextShowLoginPrompt } from "./promptRule";
import type { LauncherAuth } from "./useLauncherAuth";

type Push = (level: string, message: string) => void;

export interface LoginPromptChoice {
  loginPromptDismissed: boolean;
  setLoginPromptDismissed: (dismissed: boolean) => void;
  loginPromptLoaded: boolean;
}

export interface AccountActions {
  showLoginPrompt: boolean;
  onLoginCompleted: (user: LauncherUser) => void;
  startLoginFromPage: () => void;
  dismissLoginPrompt: () => void;
  logoutFromPage: () => void;
}

const saveDismissed = () => invoke("set_launcher_login_prompt_dismissed", { dismissed: true });

// The frame's side of the sign-in: when the prompt shows, and what the
// prompt's and the settings' buttons do.
export function useAccountActions(auth: LauncherAuth, prompt: LoginPromptChoice, push: Push): AccountActions {
  const { loginPromptDismissed, setLoginPromptDismissed, loginPromptLoaded } = prompt;
  const { loading, startLogin, logout, cancelPendingLogin } = auth;
  const loggedIn = auth.authState.logged_in;
  // Both reads may have been answered before the first render.
  const [showLoginPrompt, setShowLoginPrompt] = useState(() =>
    nextShowLoginPrompt(false, { loggedIn, loading, loaded: loginPromptLoaded, dismissed: loginPromptDismissed }),
  );

  useEffect(() => {
    setShowLoginPrompt((current) =>
      nextShowLoginPrompt(current, {
        loggedIn,
        loading,
        loaded: loginPromptLoaded,
        dismissed: loginPromptDismissed,
      }),
    );
  }, [loginPromptDismissed, loading, loginPromptLoaded, loggedIn]);

  const keepDismissed = useCallback(() => {
    setShowLoginPrompt(false);
    setLoginPromptDismissed(true);
    saveDismissed().catch((e) => console.error("set_launcher_login_prompt_dismissed failed", e));
  }, [setLoginPromptDismissed]);

  const onLoginCompleted = useCallback(
    (user: LauncherUser) => {
      push("success", i18n.t("toast.signed_in_as", { name: accountDisplayName(user) }));
      keepDismissed();
    },
    [push, keepDismissed],
  );

  const startLoginFromPage = useCallback(() => {
    startLogin()
      .then(() => push("info", i18n.t("toast.continue_login")))
      .catch((e) => {
        console.error("launcher_auth_start_login failed", e);
        push("error", errorText(e));
      });
  }, [startLogin, push]);

  const dismissLoginPrompt = useCallback(() => {
    cancelPendingLogin();
    keepDismissed();
  }, [cancelPendingLogin, keepDismissed]);

  const logoutFromPage = useCallback(() => {
    logout()
      .then(() => {
        setLoginPromptDismissed(true);
        return saveDismissed();
      })
      .then(() => push("success", i18n.t("toast.logged_out")))
      .catch((e) => {
        console.error("launcher_auth_logout failed", e);
        push("error", errorText(e));
      });
  }, [logout, setLoginPromptDismissed, push]);

  return { showLoginPrompt, onLoginCompleted, startLoginFromPage, dismissLoginPrompt, logoutFromPage };
}
