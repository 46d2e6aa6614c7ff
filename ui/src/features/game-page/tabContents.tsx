import type { ComponentType, ReactNode } from "react";
import type { GameInfo } from "../../bridge";
import { FaqTab, HelpTab, NewsProvider, NewsTab } from "../content";
import { SessionsProvider, SessionsTab } from "../sessions";

export type GameTab = "sessions" | "news" | "faq" | "help";

export interface TabContentProps {
  game: GameInfo;
}

// The one place that decides what each tab of the game view shows.
export const tabContents: Record<GameTab, ComponentType<TabContentProps>> = {
  sessions: SessionsTab,
  news: NewsTab,
  faq: FaqTab,
  help: HelpTab,
};

// What the tabs keep while another tab is open: the sessions, refreshed every
// 30 s, and the articles already received.
export function TabsState({ game, children }: { game: GameInfo | null | undefined; children: ReactNode }) {
  return (
    <SessionsProvider game={game}>
      <NewsProvider game={game}>{children}</NewsProvider>
    </SessionsProvider>
  );
}
