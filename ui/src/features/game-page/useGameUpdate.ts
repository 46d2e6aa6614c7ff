import { useCallback, useRef, useState } from "react";
import { errorText, invoke, type GameId } from "../../bridge";

export interface GameUpdates {
  isUpdating: (id: GameId) => boolean;
  startUpdate: (id: GameId) => Promise<void>;
}

// Two runs of one game's update would share its work and install folders, so
// a game whose update is still running is never sent a second one. Progress
// and the end of the update arrive as events elsewhere.
export function useGameUpdate(onNotify: (level: string, message: string) => void): GameUpdates {
  const running = useRef(new Set<GameId>());
  const [runningIds, setRunningIds] = useState<ReadonlySet<GameId>>(new Set());

  const startUpdate = useCallback(
    async (gameId: GameId) => {
      if (running.current.has(gameId)) return;
      running.current.add(gameId);
      setRunningIds(new Set(running.current));
      try {
        await invoke("update_game", { gameId });
      } catch (e) {
        console.error("update_game failed", e);
        onNotify("error", errorText(e));
      } finally {
        running.current.delete(gameId);
        setRunningIds(new Set(running.current));
      }
    },
    [onNotify],
  );

  const isUpdating = useCallback((id: GameId) => runningIds.has(id), [runningIds]);
  return { isUpdating, startUpdate };
}
