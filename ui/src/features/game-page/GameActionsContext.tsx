import { createContext, useContext, type ReactNode } from "react";
import type { GameId } from "../../bridge";

// What the game view may do beyond showing the game: the list's actions, the
// notices, and the debug switch of the update bar. The page frame provides it
// once.
export interface GameActions {
  onFind: (id: GameId) => Promise<void>;
  onChangeInstallDir: (id: GameId) => Promise<void>;
  onStart: (id: GameId) => Promise<void>;
  onRefresh: () => Promise<void>;
  onToggleFavorite: (id: GameId) => Promise<void>;
  onNotify: (level: string, message: string) => void;
  isUpdaterServiceAvailable: boolean;
  showDebugGlobalProgress: boolean;
  onToggleDebugGlobalProgress: () => void;
}

const GameActionsContext = createContext<GameActions | null>(null);

export function GameActionsProvider({ value, children }: { value: GameActions; children: ReactNode }) {
  return <GameActionsContext.Provider value={value}>{children}</GameActionsContext.Provider>;
}

export function useGameActions(): GameActions {
  const actions = useContext(GameActionsContext);
  if (!actions) throw new Error("useGameActions needs a GameActionsProvider above it");
  return actions;
}
