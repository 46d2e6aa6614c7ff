import { useMemo } from "react";
import { useTranslation } from "react-i18next";
import type { GameInfo } from "../../bridge";
import { ArticleList } from "./ArticleList";
import { helpEntriesFor } from "./helpTable";

export function HelpTab({ game }: { game: GameInfo }) {
  const { t } = useTranslation();
  const items = useMemo(() => helpEntriesFor(game.id), [game.id]);
  return (
    <ArticleList items={items} isLoading={false} error={null} emptyText={t("help.empty", { gameName: game.name })} />
  );
}
