import { CircleHelp, LifeBuoy, Newspaper, RadioTower, type LucideIcon } from "lucide-react";
import { memo, useState, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import type { GameInfo } from "../../bridge";
import { rovingStep } from "../../components/rovingStep";
import { useGameActions } from "./GameActionsContext";
import { GamePageSkeleton } from "./GamePageSkeleton";
import { HeroSection } from "./HeroSection";
import { tabContents, TabsState, type GameTab } from "./tabContents";
import { useGameUpdate } from "./useGameUpdate";
import { useOnlineCount } from "./useOnlineCount";

export interface GamePageProps {
  game: GameInfo | undefined | null;
  isLoading?: boolean;
}

const TABS: ReadonlyArray<{ tab: GameTab; icon: LucideIcon; labelKey: string }> = [
  { tab: "sessions", icon: RadioTower, labelKey: "tabs.sessions" },
  { tab: "news", icon: Newspaper, labelKey: "tabs.news" },
  { tab: "faq", icon: CircleHelp, labelKey: "tabs.faq" },
  { tab: "help", icon: LifeBuoy, labelKey: "tabs.help" },
];

export function GamePage({ game, isLoading = false }: GamePageProps) {
  const { t } = useTranslation();
  const [tab, setTab] = useState<GameTab>("sessions");
  const online = useOnlineCount(game?.id);
  const updates = useGameUpdate(useGameActions().onNotify);

  if (!game) {
    if (isLoading) return <GamePageSkeleton />;
    return <p className="p-8">{t("game.select_game")}</p>;
  }

  return (
    <div className="flex min-h-full flex-col">
      <HeroSection
        game={game}
        isInstalled={game.installed === true}
        onlineCount={online.count}
        onlineLoading={online.loading}
        loadingError={online.onlineError}
        isUpdating={updates.isUpdating(game.id)}
        onUpdate={updates.startUpdate}
      />
      <GameTabs game={game} tab={tab} onOpen={setTab} />
    </div>
  );
}

interface GameTabsProps {
  game: GameInfo;
  tab: GameTab;
  onOpen: (tab: GameTab) => void;
}

// The tab strip and the open tab. The hero's player count changes every 30 s;
// the tabs do not depend on it and are not drawn again for it.
const GameTabs = memo(function GameTabs({ game, tab, onOpen }: GameTabsProps) {
  const { t } = useTranslation();
  const Content = tabContents[tab];
  return (
    <>
      <div
        role="tablist"
        onKeyDown={(e) => moveBetweenTabs(e, tab, onOpen)}
        className="flex w-full border-b border-white/10 bg-black/40"
      >
        {TABS.map(({ tab: key, icon: Icon, labelKey }) => {
          const open = key === tab;
          return (
            <button
              key={key}
              type="button"
              role="tab"
              id={`game-tab-${key}`}
              aria-selected={open}
              aria-controls="game-tab-panel"
              tabIndex={open ? 0 : -1}
              onClick={() => onOpen(key)}
              className={`flex flex-1 items-center justify-center gap-2 border-b-2 p-4 text-sm font-semibold tracking-[0.18em] uppercase transition-colors focus-visible:outline-2 focus-visible:outline-offset-[-2px] focus-visible:outline-cyan-300 ${
                open
                  ? "border-cyan-300 bg-white/6 text-white"
                  : "border-transparent text-gray-400 hover:bg-white/4 hover:text-gray-200"
              }`}
            >
              <Icon size={16} aria-hidden="true" />
              {t(labelKey)}
            </button>
          );
        })}
      </div>
      <div
        role="tabpanel"
        id="game-tab-panel"
        aria-labelledby={`game-tab-${tab}`}
        className="flex min-h-0 flex-1 flex-col overflow-y-auto bg-gray-950/88"
      >
        <TabsState game={game}>
          <Content game={game} />
        </TabsState>
      </div>
    </>
  );
});

// ArrowLeft and ArrowRight open the neighbouring tab (round at the ends), Home
// and End the first and the last; the focus follows, since only the open tab
// is in the Tab order.
function moveBetweenTabs(e: KeyboardEvent<HTMLElement>, open: GameTab, onOpen: (tab: GameTab) => void) {
  const at = TABS.findIndex((t) => t.tab === open);
  const next = rovingStep(e.key, at, TABS.length, "ArrowLeft", "ArrowRight");
  if (next === undefined) return;
  e.preventDefault();
  const tab = TABS[next].tab;
  onOpen(tab);
  e.currentTarget.querySelector<HTMLElement>(`#game-tab-${tab}`)?.focus();
}
