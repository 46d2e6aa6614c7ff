import { useEffect, useRef, useState } from "react";
import { invoke, type ContentEntry, type GameId } from "../../bridge";

export const CONTENT_PLACEHOLDER_MS = 400;
export const CONTENT_ERROR_KEY = "error.fetch_data";

export interface GameContent {
  items: ContentEntry[];
  isLoading: boolean;
  error: string | null;
}

interface Held extends GameContent {
  gameId: GameId | null;
}

// The commands that answer a game's articles.
export type ContentCommand = "get_game_news" | "get_game_help" | "get_game_faq";

const NONE: ContentEntry[] = [];
const EMPTY: GameContent = { items: NONE, isLoading: false, error: null };

// A game's articles, read each time the tab that shows them opens. Articles
// already received stay on screen while a new read runs; placeholders show
// only when a read takes longer than 400 ms and nothing is held.
export function useGameContent(
  command: ContentCommand,
  gameId: GameId | null | undefined,
  enabled: boolean,
): GameContent {
  const id = gameId || null;
  const [state, setState] = useState<Held>({ gameId: id, ...EMPTY });
  // The last list received, readable by the placeholder timer at once.
  const held = useRef<ContentEntry[]>(NONE);
  const lastGame = useRef<GameId | null>(null);

  useEffect(() => {
    if (id !== lastGame.current) {
      held.current = NONE;
      lastGame.current = id;
      setState({ gameId: id, ...EMPTY });
    }
    if (!id || !enabled) return;

    let current = true;
    const timer = setTimeout(() => {
      if (current && held.current.length === 0) setState((s) => ({ ...s, isLoading: true }));
    }, CONTENT_PLACEHOLDER_MS);
    setState((s) => ({ ...s, error: null }));
    invoke(command, { gameId: id })
      .then(
        (reply) => {
          if (!current) return;
          const items = Array.isArray(reply) ? reply : NONE;
          held.current = items;
          setState((s) => ({ ...s, items }));
        },
        () => {
          if (!current) return;
          setState((s) => ({ ...s, error: CONTENT_ERROR_KEY, items: held.current.length === 0 ? NONE : s.items }));
        },
      )
      .finally(() => {
        clearTimeout(timer);
        if (current) setState((s) => ({ ...s, isLoading: false }));
      });
    return () => {
      current = false;
      clearTimeout(timer);
      // An abandoned read leaves no placeholder behind for the next opening.
      setState((s) => (s.isLoading ? { ...s, isLoading: false } : s));
    };
  }, [command, id, enabled]);

  if (state.gameId !== id) return EMPTY;
  return { items: state.items, isLoading: state.isLoading, error: state.error };
}
