export { selectLanguage } from "./selectLanguage";
export { SettingsProvider, type Settings } from "./SettingsContext";
export { SettingsModal } from "./SettingsModal";
