export { accountDisplayName, loggedOutAuthState, looksLikeEmail, maskEmail } from "./account";
export { LoginPromptModal } from "./LoginPromptModal";
export { nextShowLoginPrompt } from "./promptRule";
export { useAccountActions } from "./useAccountActions";
export { useLauncherAuth } from "./useLauncherAuth";
