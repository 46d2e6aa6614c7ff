import { useEffect, useState } from "react";
import { invoke } from "../bridge";

export interface LoginPromptPreference {
  loginPromptDismissed: boolean;
  setLoginPromptDismissed: (dismissed: boolean) => void;
  // True once the saved choice has been read, successfully or not.
  loginPromptLoaded: boolean;
}

export function useLoginPromptPreference(): LoginPromptPreference {
  const [loginPromptDismissed, setLoginPromptDismissed] = useState(false);
  const [loginPromptLoaded, setLoginPromptLoaded] = useState(false);

  useEffect(() => {
    invoke("get_launcher_login_prompt_dismissed")
      .then((dismissed) => setLoginPromptDismissed(dismissed === true))
      .catch((e) => console.error("failed to load login prompt preference", e))
      .finally(() => setLoginPromptLoaded(true));
  }, []);

  return { loginPromptDismissed, setLoginPromptDismissed, loginPromptLoaded };
}
