import { createContext, useContext, useEffect, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import type { GameInfo } from "../../bridge";
import { ArticleList } from "./ArticleList";
import { useGameContent, type GameContent } from "./useGameContent";

const NEWS_COMMAND = "get_game_news";

interface SharedNews {
  news: GameContent;
  setOpen: (open: boolean) => void;
}

const NewsContext = createContext<SharedNews | null>(null);

// Holds the selected game's articles for the whole game view, so that they
// survive closing and reopening the tab; the tab reads them while it is open.
export function NewsProvider({ game, children }: { game: GameInfo | null | undefined; children: ReactNode }) {
  const [open, setOpen] = useState(false);
  const news = useGameContent(NEWS_COMMAND, game?.id, open);
  return <NewsContext.Provider value={{ news, setOpen }}>{children}</NewsContext.Provider>;
}

function NewsView({ news }: { news: GameContent }) {
  const { t } = useTranslation();
  return <ArticleList {...news} emptyText={t("news.empty")} />;
}

function SharedNewsTab({ shared }: { shared: SharedNews }) {
  const { setOpen } = shared;
  useEffect(() => {
    setOpen(true);
    return () => setOpen(false);
  }, [setOpen]);
  return <NewsView news={shared.news} />;
}

function OwnNewsTab({ game }: { game: GameInfo }) {
  return <NewsView news={useGameContent(NEWS_COMMAND, game.id, true)} />;
}

export function NewsTab({ game }: { game: GameInfo }) {
  const shared = useContext(NewsContext);
  return shared ? <SharedNewsTab shared={shared} /> : <OwnNewsTab game={game} />;
}
