import i18n from "i18next";
import { useCallback, useEffect, useRef, useState } from "react";
import {
  invoke,
  startAnswer,
  takeStartRead,
  useEvent,
  type BridgeEvent,
  type LauncherAuthState,
  type LauncherLoginPending,
  type LauncherUser,
  type MessagePayload,
} from "../../bridge";
import { loggedOutAuthState } from "./account";

export interface LauncherAuthCallbacks {
  onCompleted: (user: LauncherUser) => void;
  onFailed: (message: string) => void;
}

export interface LauncherAuth {
  authState: LauncherAuthState;
  loading: boolean;
  pendingLogin: LauncherLoginPending | null;
  startLogin: () => Promise<LauncherLoginPending>;
  logout: () => Promise<LauncherAuthState>;
  refreshAuthState: () => Promise<LauncherAuthState>;
  cancelPendingLogin: () => void;
}

// The page's copy of the website sign-in. The sign-in itself runs in the
// system browser; its outcome arrives as one of two events.
export function useLauncherAuth(callbacks: LauncherAuthCallbacks): LauncherAuth {
  const [start] = useState(() => startAnswer("launcher_auth_state"));
  const [authState, setAuthState] = useState<LauncherAuthState>(start?.ok ? start.value : loggedOutAuthState);
  const [loading, setLoading] = useState(!start?.ok);
  const [pendingLogin, setPendingLogin] = useState<LauncherLoginPending | null>(null);
  const latest = useRef(callbacks);
  useEffect(() => {
    latest.current = callbacks;
  });
  // Sign-ins started from this page whose outcome has not arrived. A page
  // Cancel does not stop the native side: an abandoned sign-in still ends with
  // its own event, which must not end the waiting of a newer one.
  const open = useRef(0);

  const showAuthState = useCallback(async (read: Promise<LauncherAuthState>) => {
    setLoading(true);
    try {
      const state = await read;
      setAuthState(state);
      return state;
    } finally {
      setLoading(false);
    }
  }, []);
  const refreshAuthState = useCallback(() => showAuthState(invoke("launcher_auth_state")), [showAuthState]);

  const startLogin = useCallback(async () => {
    setLoading(true);
    try {
      const pending = await invoke("launcher_auth_start_login");
      open.current += 1;
      setPendingLogin(pending);
      return pending;
    } finally {
      setLoading(false);
    }
  }, []);

  const logout = useCallback(async () => {
    setLoading(true);
    setPendingLogin(null);
    try {
      const state = await invoke("launcher_auth_logout");
      setAuthState(state);
      return state;
    } finally {
      setLoading(false);
    }
  }, []);

  const cancelPendingLogin = useCallback(() => setPendingLogin(null), []);

  useEffect(() => {
    if (start?.ok) return;
    showAuthState(takeStartRead("launcher_auth_state")).catch((e) => {
      console.error("failed to load launcher auth state", e);
      setAuthState(loggedOutAuthState);
    });
  }, [start, showAuthState]);

  useEvent("launcher-auth://completed", ({ payload }) => {
    open.current = Math.max(0, open.current - 1);
    setAuthState({ logged_in: payload.loggedIn, user: payload.user, expires_at: payload.expiresAt });
    setPendingLogin(null);
    setLoading(false);
    latest.current.onCompleted(payload.user);
  });

  useEvent("launcher-auth://failed", ({ payload }: BridgeEvent<Partial<MessagePayload> | null>) => {
    const message = payload?.message || i18n.t("toast.login_failed");
    // With more than one sign-in still open, the failure is taken as the
    // oldest one's: each waits at most the same time from its start, so the
    // abandoned ones run out first.
    const newerStillOpen = open.current > 1;
    open.current = Math.max(0, open.current - 1);
    if (!newerStillOpen) setPendingLogin(null);
    setLoading(false);
    latest.current.onFailed(message);
  });

  return { authState, loading, pendingLogin, startLogin, logout, refreshAuthState, cancelPendingLogin };
}
