export { selectLanguage } from "./selectLanguage";
export { SettingsModal } from "./SettingsModal";
