import { createContext, useContext, useMemo, type ReactNode } from "react";
import type { GameInfo } from "../../bridge";
import { buildSessionItems } from "./presenters";
import { SessionsView, type SessionsViewProps } from "./SessionsView";
import { useGameSessions } from "./useGameSessions";

const SessionsContext = createContext<SessionsViewProps | null>(null);

function useSessionItems(game: GameInfo | null | undefined): SessionsViewProps {
  const { sessions, sessionsError } = useGameSessions(game?.id);
  // Presentations carry translated texts: they follow a change of language at
  // the next list or game record, not at every drawing.
  const sessionItems = useMemo(() => buildSessionItems(game, sessions), [game, sessions]);
  return useMemo(() => ({ sessionItems, sessionsError }), [sessionItems, sessionsError]);
}

// Keeps reading the selected game's sessions for as long as the game view
// shows it, whichever tab is open.
export function SessionsProvider({ game, children }: { game: GameInfo | null | undefined; children: ReactNode }) {
  const value = useSessionItems(game);
  return <SessionsContext.Provider value={value}>{children}</SessionsContext.Provider>;
}

function OwnSessions({ game }: { game: GameInfo }) {
  return <SessionsView {...useSessionItems(game)} />;
}

export function SessionsTab({ game }: { game: GameInfo }) {
  const shared = useContext(SessionsContext);
  return shared ? <SessionsView {...shared} /> : <OwnSessions game={game} />;
}
