import { useEffect, useState } from "react";
import { startAnswer, takeStartRead } from "../bridge";

export interface LoginPromptPreference {
  loginPromptDismissed: boolean;
  setLoginPromptDismissed: (dismissed: boolean) => void;
  // True once the saved choice has been read, successfully or not.
  loginPromptLoaded: boolean;
}

export function useLoginPromptPreference(): LoginPromptPreference {
  const [start] = useState(() => startAnswer("get_launcher_login_prompt_dismissed"));
  const [loginPromptDismissed, setLoginPromptDismissed] = useState(start?.ok ? start.value === true : false);
  const [loginPromptLoaded, setLoginPromptLoaded] = useState(start?.ok === true);

  useEffect(() => {
    if (start?.ok) return;
    takeStartRead("get_launcher_login_prompt_dismissed")
      .then((dismissed) => setLoginPromptDismissed(dismissed === true))
      .catch((e) => console.error("failed to load login prompt preference", e))
      .finally(() => setLoginPromptLoaded(true));
  }, [start]);

  return { loginPromptDismissed, setLoginPromptDismissed, loginPromptLoaded };
}
