import { useTranslation } from "react-i18next";
import type { GameId } from "../../bridge";
import { InstallDialog } from "./InstallDialog";
import type { PendingInstallDetection } from "./useInstallFlow";

export interface ConfirmInstallDirModalProps {
  pending: PendingInstallDetection | null;
  onClose: () => void;
  onPickByHand: (id: GameId) => Promise<void>;
  onConfirm: () => Promise<void>;
}

// Shows a detected install folder before anything is saved.
export function ConfirmInstallDirModal({ pending, onClose, onPickByHand, onConfirm }: ConfirmInstallDirModalProps) {
  const { t } = useTranslation();
  return (
    <InstallDialog
      pending={pending}
      size="md"
      title={t("modal.confirm_installation_directory")}
      closeText={t("common.cancel")}
      onClose={onClose}
      actions={[
        {
          text: t("modal.pick_by_hand"),
          className: "border border-blue-500 text-blue-200 hover:bg-blue-500/10",
          onPress: async () => {
            if (pending) await onPickByHand(pending.gameId);
          },
        },
        {
          text: t("modal.use_this_folder"),
          className: "bg-blue-600 text-white hover:bg-blue-500",
          onPress: onConfirm,
          autoFocus: true,
        },
      ]}
    >
      {(shown) => (
        <div className="flex flex-col gap-4 text-sm text-gray-300">
          <p>{t("modal.found_possible_install_dir", { gameName: shown.gameName })}</p>
          <div
            data-testid="detected-path"
            className="rounded-lg border border-white/10 bg-black/20 p-4 font-mono text-xs break-all text-gray-100"
          >
            {shown.path}
          </div>
          <p>{t("modal.confirm_install_dir_help")}</p>
        </div>
      )}
    </InstallDialog>
  );
}
