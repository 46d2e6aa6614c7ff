import { errorText, invoke, type GameId } from "../../bridge";
import { isCancelledError } from "../install";
import { useGameActions } from "./GameActionsContext";

export interface GameTools {
  onChangeInstallDirectory: () => Promise<void>;
  onClearGameEntry: () => Promise<void>;
  onClearTransprofile: () => Promise<void>;
  onClearCustomchar: () => Promise<void>;
}

// The tools menu's entries for one game. Each closes the menu when it worked
// and tells a failure as a notice; a dismissed folder picker is no failure.
export function useGameTools(id: GameId, closeMenu: () => void): GameTools {
  const { onChangeInstallDir, onRefresh, onNotify } = useGameActions();

  const failed = (consoleText: string, e: unknown) => {
    console.error(consoleText, e);
    onNotify("error", errorText(e));
  };

  // The native side reports the outcome itself; nothing is read again.
  const clearProfileFile = async (command: "clear_transprofile" | "clear_customchar") => {
    try {
      await invoke(command, { id });
      closeMenu();
    } catch (e) {
      failed(`${command} failed`, e);
    }
  };

  return {
    onChangeInstallDirectory: async () => {
      try {
        await onChangeInstallDir(id);
        closeMenu();
      } catch (e) {
        if (!isCancelledError(e)) failed("change install directory failed", e);
      }
    },
    onClearGameEntry: async () => {
      try {
        await invoke("clear_game_entry", { id });
      } catch (e) {
        failed("clear_game_entry failed", e);
        return;
      }
      await onRefresh();
      closeMenu();
    },
    onClearTransprofile: () => clearProfileFile("clear_transprofile"),
    onClearCustomchar: () => clearProfileFile("clear_customchar"),
  };
}
