import { useCallback, useState } from "react";
import { errorText, invoke, type DetectedInstall, type GameId } from "../../bridge";

export interface PendingInstallDetection {
  gameId: GameId;
  gameName: string;
  path: string;
}

export interface PendingUnsupportedInstall extends PendingInstallDetection {
  exeName: string;
}

type Translate = (key: string, options?: Record<string, unknown>) => string;
type Notify = (level: string, message: string) => void;

export interface InstallFlowDeps {
  t: Translate;
  pushNotification: Notify;
  isUpdaterServiceAvailable: boolean;
  // The display name of a game of the current list, else the id.
  gameNameFor: (id: GameId) => string;
  refreshGames: () => Promise<void>;
}

export interface InstallFlow {
  pendingInstallDetection: PendingInstallDetection | null;
  setPendingInstallDetection: (pending: PendingInstallDetection | null) => void;
  pendingUnsupportedInstall: PendingUnsupportedInstall | null;
  setPendingUnsupportedInstall: (pending: PendingUnsupportedInstall | null) => void;
  onFind: (id: GameId) => Promise<void>;
  onConfirmDetectedInstall: () => Promise<void>;
  onConfirmUnsupportedInstall: () => Promise<void>;
  onPickInstallByHand: (id: GameId) => Promise<void>;
  onChangeInstallDir: (id: GameId) => Promise<void>;
}

// The folder picker reports a dismissal as an error whose text names it, in
// either spelling.
export function isCancelledError(error: unknown): boolean {
  const text = errorText(error).toLowerCase();
  return text.includes("canceled") || text.includes("cancelled");
}

export function useInstallFlow({
  t,
  pushNotification,
  isUpdaterServiceAvailable,
  gameNameFor,
  refreshGames,
}: InstallFlowDeps): InstallFlow {
  const [pendingInstallDetection, setPendingInstallDetection] = useState<PendingInstallDetection | null>(null);
  const [pendingUnsupportedInstall, setPendingUnsupportedInstall] = useState<PendingUnsupportedInstall | null>(null);

  const fail = useCallback(
    (consoleText: string, error: unknown) => {
      console.error(consoleText, error);
      pushNotification("error", errorText(error));
    },
    [pushNotification],
  );

  const askUnsupportedInstall = useCallback(
    (id: GameId, detected: DetectedInstall) => {
      setPendingInstallDetection(null);
      setPendingUnsupportedInstall({
        gameId: id,
        gameName: gameNameFor(id),
        path: detected.path,
        exeName: detected.exe_name ?? "game.exe",
      });
    },
    [gameNameFor],
  );

  const saved = useCallback(
    async (message: string) => {
      setPendingInstallDetection(null);
      setPendingUnsupportedInstall(null);
      pushNotification("success", message);
      await refreshGames();
    },
    [pushNotification, refreshGames],
  );

  const pickInstallDirByHand = useCallback(
    async (id: GameId, successText: string) => {
      let detected: DetectedInstall;
      try {
        detected = await invoke("pick_game_install_dir", { id });
      } catch (e) {
        if (!isCancelledError(e)) fail("pick_game_install_dir failed", e);
        return;
      }
      if (detected?.requires_confirmation) askUnsupportedInstall(id, detected);
      else await saved(successText);
    },
    [askUnsupportedInstall, fail, saved],
  );

  const onPickInstallByHand = useCallback(
    (id: GameId) => pickInstallDirByHand(id, t("notification.install_updated")),
    [pickInstallDirByHand, t],
  );

  const onFind = useCallback(
    async (id: GameId) => {
      if (!isUpdaterServiceAvailable) {
        pushNotification("warning", t("notification.offline_mode"));
        return;
      }
      let detected: DetectedInstall | null;
      try {
        detected = await invoke("auto_detect_game", { id });
      } catch (e) {
        fail("auto_detect_game failed", e);
        return;
      }
      if (!detected) await onPickInstallByHand(id);
      else if (detected.requires_confirmation) askUnsupportedInstall(id, detected);
      else setPendingInstallDetection({ gameId: id, gameName: gameNameFor(id), path: detected.path });
    },
    [askUnsupportedInstall, fail, gameNameFor, isUpdaterServiceAvailable, onPickInstallByHand, pushNotification, t],
  );

  const onConfirmDetectedInstall = useCallback(async () => {
    const pending = pendingInstallDetection;
    if (!pending) return;
    let detected: DetectedInstall;
    try {
      detected = await invoke("set_game_install_dir", { id: pending.gameId, path: pending.path });
    } catch (e) {
      fail("set_game_install_dir failed", e);
      return;
    }
    if (detected?.requires_confirmation) askUnsupportedInstall(pending.gameId, detected);
    else await saved(t("notification.install_saved", { gameName: pending.gameName }));
  }, [askUnsupportedInstall, fail, pendingInstallDetection, saved, t]);

  const onConfirmUnsupportedInstall = useCallback(async () => {
    const pending = pendingUnsupportedInstall;
    if (!pending) return;
    try {
      await invoke("set_game_install_dir", {
        id: pending.gameId,
        path: pending.path,
        allowUnsupportedVersion: true,
        allow_unsupported_version: true,
      });
    } catch (e) {
      fail("set_game_install_dir allow unsupported failed", e);
      return;
    }
    await saved(t("notification.install_saved", { gameName: pending.gameName }));
  }, [fail, pendingUnsupportedInstall, saved, t]);

  return {
    pendingInstallDetection,
    setPendingInstallDetection,
    pendingUnsupportedInstall,
    setPendingUnsupportedInstall,
    onFind,
    onConfirmDetectedInstall,
    onConfirmUnsupportedInstall,
    onPickInstallByHand,
    onChangeInstallDir: onPickInstallByHand,
  };
}
