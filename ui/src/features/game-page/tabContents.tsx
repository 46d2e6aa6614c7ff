import type { ComponentType } from "react";
import type { GameInfo } from "../../bridge";

export type GameTab = "sessions" | "news" | "faq" | "help";

export interface TabContentProps {
  game: GameInfo;
}

// Stand-ins until the tabs have their own views.
const SessionsTab = () => null;
const NewsTab = () => null;
const FaqTab = () => null;
const HelpTab = () => null;

// The one place that decides what each tab of the game view shows.
export const tabContents: Record<GameTab, ComponentType<TabContentProps>> = {
  sessions: SessionsTab,
  news: NewsTab,
  faq: FaqTab,
  help: HelpTab,
};
