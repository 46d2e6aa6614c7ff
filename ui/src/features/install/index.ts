export { ConfirmInstallDirModal } from "./ConfirmInstallDirModal";
export { UnsupportedGameFileModal } from "./UnsupportedGameFileModal";
export { isCancelledError, useInstallFlow, type InstallFlow } from "./useInstallFlow";
