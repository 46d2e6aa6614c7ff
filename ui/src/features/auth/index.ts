export { accountDisplayName, loggedOutAuthState, looksLikeEmail, maskEmail } from "./account";
export { PRIMARY_BUTTON, SECONDARY_BUTTON } from "./buttons";
export { LoginPromptModal } from "./LoginPromptModal";
export { nextShowLoginPrompt } from "./promptRule";
export { useAccountActions } from "./useAccountActions";
export { useLauncherAuth } from "./useLauncherAuth";
