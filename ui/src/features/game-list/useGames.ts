import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { errorText, invoke, startAnswer, takeStartRead, type GameId, type GameInfo } from "../../bridge";
import { useInstallFlow, type InstallFlow } from "../install";

type Translate = (key: string, options?: Record<string, unknown>) => string;
type Notify = (level: string, message: string) => void;

export interface Games extends InstallFlow {
  games: GameInfo[];
  isLoadingGames: boolean;
  selected: GameId | null;
  setSelected: (id: GameId) => void;
  selectedGame: GameInfo | undefined;
  isUpdaterServiceAvailable: boolean;
  refreshGames: () => Promise<void>;
  onStart: (id: GameId) => Promise<void>;
  onToggleFavorite: (id: GameId) => Promise<void>;
}

// Stable: games of the same kind keep their order.
export function favoritesFirst(games: GameInfo[]): GameInfo[] {
  return [...games.filter((g) => g.favorite === true), ...games.filter((g) => g.favorite !== true)];
}

// Both start reads, when both have been answered before the first render.
function answeredAtStart(): { available: boolean; list: GameInfo[] } | null {
  const available = startAnswer("is_updater_service_available");
  const list = startAnswer("list_games");
  return available?.ok && list?.ok ? { available: available.value, list: list.value } : null;
}

// The page's copy of the native game list. It changes nothing on its own: every
// change goes through a command, and the list is read again afterwards.
export function useGames(t: Translate, pushNotification: Notify): Games {
  const [start] = useState(answeredAtStart);
  const [games, setGamesState] = useState<GameInfo[]>(start?.list ?? []);
  const [isLoadingGames, setIsLoadingGames] = useState(start === null);
  const [selected, setSelected] = useState<GameId | null>(start?.list[0]?.id ?? null);
  const [isUpdaterServiceAvailable, setIsUpdaterServiceAvailable] = useState(start?.available ?? true);
  // The list as last set, ahead of the next render: favourite presses that
  // follow each other quickly each toggle from what the one before left.
  const latest = useRef<GameInfo[]>(start?.list ?? []);

  const setGames = useCallback((list: GameInfo[]) => {
    latest.current = list;
    setGamesState(list);
  }, []);

  const showList = useCallback(
    async (read: Promise<GameInfo[]>) => {
      try {
        const list = await read;
        setGames(list);
        setSelected((current) => current ?? list[0]?.id ?? null);
      } catch (e) {
        console.error("list_games failed", e);
        pushNotification("error", errorText(e));
      }
    },
    [pushNotification, setGames],
  );
  const refreshGames = useCallback(() => showList(invoke("list_games")), [showList]);

  useEffect(() => {
    if (start) return;
    takeStartRead("is_updater_service_available")
      .then(async (available) => {
        setIsUpdaterServiceAvailable(available);
        await showList(takeStartRead("list_games"));
      })
      .catch((e) => {
        console.error("launcher game startup failed", e);
        pushNotification("error", errorText(e));
      })
      .finally(() => setIsLoadingGames(false));
    // The start-up read happens once for the life of the page.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const onStart = useCallback(
    async (id: GameId) => {
      try {
        await invoke("start_game", { id });
      } catch (e) {
        console.error("start_game failed", e);
        pushNotification("error", errorText(e));
      }
    },
    [pushNotification],
  );

  const onToggleFavorite = useCallback(
    async (id: GameId) => {
      const game = latest.current.find((g) => g.id === id);
      if (!game) return;
      const favorite = !game.favorite;
      setGames(favoritesFirst(latest.current.map((g) => (g.id === id ? { ...g, favorite } : g))));
      try {
        await invoke("set_game_favorite", { id, favorite });
      } catch (e) {
        console.error("set_game_favorite failed", e);
        pushNotification("error", errorText(e));
      }
      await refreshGames();
    },
    [pushNotification, refreshGames, setGames],
  );

  const gameNameFor = useCallback((id: GameId) => latest.current.find((g) => g.id === id)?.name ?? id, []);

  const install = useInstallFlow({ t, pushNotification, isUpdaterServiceAvailable, gameNameFor, refreshGames });

  const selectedGame = useMemo(() => games.find((g) => g.id === selected), [games, selected]);

  return {
    games,
    isLoadingGames,
    selected,
    setSelected,
    selectedGame,
    isUpdaterServiceAvailable,
    refreshGames,
    onStart,
    onToggleFavorite,
    ...install,
  };
}
