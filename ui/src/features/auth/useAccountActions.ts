import i18n from "i18next";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { errorText, invoke, type LauncherUser } from "../../bridge";
import { accountDisplayName } from "./account";
import { nextShowLoginPrompt } from "./promptRule";
import type { LauncherAuth } from "./useLauncherAuth";

type Push = (level: string, message: string) => number;
type Close = (id: number) => void;

export interface LoginPromptChoice {
  loginPromptDismissed: boolean;
  setLoginPromptDismissed: (dismissed: boolean) => void;
  loginPromptLoaded: boolean;
}

export interface AccountActions {
  showLoginPrompt: boolean;
  onLoginCompleted: (user: LauncherUser) => void;
  onLoginFailed: (message: string) => void;
  startLoginFromPage: () => void;
  dismissLoginPrompt: () => void;
  logoutFromPage: () => void;
}

const saveDismissed = () => invoke("set_launcher_login_prompt_dismissed", { dismissed: true });

// The notice "continue in your browser" while a sign-in started here is open:
// one per start, each closed by a sign-in's outcome. The outcome may arrive
// before the start's own answer; that start then shows no notice at all.
function useContinueNotices(push: Push, close: Close) {
  const open = useRef<number[]>([]);
  const outcomes = useRef(0);
  return useMemo(
    () => ({
      // Called as a start is sent; what it gives goes to show() with its answer.
      mark: () => outcomes.current,
      show: (mark: number) => {
        if (outcomes.current === mark) open.current.push(push("info", i18n.t("toast.continue_login")));
      },
      // A failure belongs to the oldest open sign-in; a completed one ends them all.
      end: (all: boolean) => {
        outcomes.current += 1;
        const ended = all ? open.current.splice(0) : open.current.splice(0, 1);
        ended.forEach(close);
      },
    }),
    [push, close],
  );
}

// The frame's side of the sign-in: when the prompt shows, and what the
// prompt's and the settings' buttons do.
export function useAccountActions(
  auth: LauncherAuth,
  prompt: LoginPromptChoice,
  push: Push,
  close: Close,
): AccountActions {
  const [showLoginPrompt, setShowLoginPrompt] = useState(false);
  const notices = useContinueNotices(push, close);
  const { loginPromptDismissed, setLoginPromptDismissed, loginPromptLoaded } = prompt;
  const { loading, startLogin, logout, cancelPendingLogin } = auth;
  const loggedIn = auth.authState.logged_in;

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
      notices.end(true);
      push("success", i18n.t("toast.signed_in_as", { name: accountDisplayName(user) }));
      keepDismissed();
    },
    [push, keepDismissed, notices],
  );

  const onLoginFailed = useCallback(
    (message: string) => {
      notices.end(false);
      push("error", message);
    },
    [push, notices],
  );

  const startLoginFromPage = useCallback(() => {
    const mark = notices.mark();
    startLogin()
      .then(() => notices.show(mark))
      .catch((e) => {
        console.error("launcher_auth_start_login failed", e);
        push("error", errorText(e));
      });
  }, [startLogin, push, notices]);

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

  return { showLoginPrompt, onLoginCompleted, onLoginFailed, startLoginFromPage, dismissLoginPrompt, logoutFromPage };
}
