export interface PromptInputs {
  loggedIn: boolean;
  loading: boolean;
  loaded: boolean;
  dismissed: boolean;
}

// The sign-in prompt opens once both the sign-in state and the saved choice
// have been read; otherwise it keeps whatever it showed.
export function nextShowLoginPrompt(current: boolean, { loggedIn, loading, loaded, dismissed }: PromptInputs): boolean {
  if (loggedIn) return false;
  if (!loading && loaded && !dismissed) return true;
  return current;
}
