import { useEffect, useState } from "react";
import { invoke, type GameId, type GameSession } from "../../bridge";

export const SESSIONS_REFRESH_MS = 30000;
export const SESSIONS_ERROR_KEY = "error.fetch_sessions";

export interface GameSessionsState {
  sessions: GameSession[];
  sessionsError: string | null;
}

interface Held extends GameSessionsState {
  gameId: GameId | null;
}

const NONE: GameSession[] = [];
const EMPTY: GameSessionsState = { sessions: NONE, sessionsError: null };

// The open sessions of the selected game, read at once and every 30 s while
// the game stays selected.
export function useGameSessions(gameId: GameId | null | undefined): GameSessionsState {
  const id = gameId || null;
  const [held, setHeld] = useState<Held>({ gameId: id, ...EMPTY });

  useEffect(() => {
    setHeld({ gameId: id, ...EMPTY });
    if (!id) return;
    let left = false;
    let reading = false;
    const read = () => {
      // A slow service must not pile up reads of the same game, one per tick.
      if (reading) return;
      reading = true;
      // A failure that repeats the last one leaves the state as it is, so the
      // view is not drawn again for nothing every 30 s while offline.
      const fail = () =>
        setHeld((prev) =>
          prev.sessionsError === SESSIONS_ERROR_KEY ? prev : { ...prev, sessionsError: SESSIONS_ERROR_KEY },
        );
      invoke("get_game_sessions", { gameId: id })
        .then(
          (reply) => {
            if (left) return;
            if (Array.isArray(reply)) setHeld({ gameId: id, sessions: reply, sessionsError: null });
            else fail();
          },
          () => {
            if (!left) fail();
          },
        )
        .finally(() => {
          reading = false;
        });
    };
    read();
    const timer = setInterval(read, SESSIONS_REFRESH_MS);
    return () => {
      left = true;
      clearInterval(timer);
    };
  }, [id]);

  // A newly selected game starts empty from its first drawing, before the
  // effect above has reset the held list.
  if (held.gameId !== id) return EMPTY;
  return { sessions: held.sessions, sessionsError: held.sessionsError };
}
