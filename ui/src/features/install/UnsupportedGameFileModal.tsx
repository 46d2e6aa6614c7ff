import { useTranslation } from "react-i18next";
import { InstallDialog } from "./InstallDialog";
import type { PendingUnsupportedInstall } from "./useInstallFlow";

export interface UnsupportedGameFileModalProps {
  pending: PendingUnsupportedInstall | null;
  onClose: () => void;
  onConfirm: () => Promise<void>;
}

// Asks before saving a folder whose executable is not a known build.
export function UnsupportedGameFileModal({ pending, onClose, onConfirm }: UnsupportedGameFileModalProps) {
  const { t } = useTranslation();
  return (
    <InstallDialog
      pending={pending}
      size="sm"
      title={t("modal.unsupported_game_binary_title")}
      closeText={t("common.no")}
      focusClose
      onClose={onClose}
      actions={[{ text: t("common.yes"), className: "bg-blue-600 text-white hover:bg-blue-500", onPress: onConfirm }]}
    >
      {(shown) => (
        <p className="text-sm text-gray-300">{t("modal.unsupported_game_binary_body", { exeName: shown.exeName })}</p>
      )}
    </InstallDialog>
  );
}
