import { useEffect, useState } from "react";
import { invoke, listenEvent, type GameId } from "../../bridge";

export interface OnlineCount {
  count: number;
  loading: boolean;
  onlineError: string | null;
}

// The selected game's player count, read at once and again after every pass
// of the native poller. Only answers for the current game are shown.
export function useOnlineCount(gameId: GameId | null | undefined): OnlineCount {
  const [state, setState] = useState<OnlineCount>({ count: 0, loading: false, onlineError: null });

  useEffect(() => {
    if (!gameId) return;
    let current = true;
    let unlisten: (() => void) | undefined;

    const read = async () => {
      setState((s) => ({ ...s, loading: true }));
      let next: Partial<OnlineCount>;
      try {
        next = { count: await invoke("get_game_online_count", { gameId }), onlineError: null };
      } catch {
        next = { count: 0, onlineError: "error.fetch_data" };
      }
      if (current) setState((s) => ({ ...s, ...next, loading: false }));
    };

    void read().then(() => {
      if (!current) return;
      listenEvent("players_updated", () => void read())
        .then((off) => {
          // The game may have changed while the subscription was being made.
          if (current) unlisten = off;
          else off();
        })
        .catch((e) => console.error("listen players_updated failed", e));
    });

    return () => {
      current = false;
      unlisten?.();
    };
  }, [gameId]);

  return state;
}
