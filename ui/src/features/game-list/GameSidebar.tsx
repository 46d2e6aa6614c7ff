import { ChevronLeft, ChevronRight, Settings } from "lucide-react";
import { useTranslation } from "react-i18next";
import type { GameId, GameInfo } from "../../bridge";
import { SkeletonBlock } from "../../components/SkeletonBlock";
import { gameIconUrl, launcherLogo } from "../../assets/gameImages";

export interface GameSidebarProps {
  games: GameInfo[];
  collapsed: boolean;
  setCollapsed: (collapsed: boolean) => void;
  selectedId: GameId | null;
  onSelect: (id: GameId) => void;
  onSettingsClick: () => void;
  isLoading?: boolean;
}

const FOCUS = "focus-visible:outline-2 focus-visible:outline-offset-[-2px] focus-visible:outline-cyan-300";

// Names vanish at once on collapse, but fade in only once the column has
// grown, so they never wrap while it widens.
const nameClass = (collapsed: boolean) =>
  collapsed
    ? "pointer-events-none opacity-0 transition-opacity duration-[1ms]"
    : "opacity-100 transition-opacity delay-150 duration-200";

export function GameSidebar({
  games,
  collapsed,
  setCollapsed,
  selectedId,
  onSelect,
  onSettingsClick,
  isLoading = false,
}: GameSidebarProps) {
  const { t } = useTranslation();
  return (
    <aside
      className={`flex h-full shrink-0 flex-col bg-gray-800 text-white transition-[width] duration-200 ${
        collapsed ? "w-16" : "w-60"
      }`}
    >
      {/* Collapsed, the logo and the expand button stand one above the other:
          side by side they do not fit into the narrow column. */}
      <div className={`flex items-center gap-2 p-3 ${collapsed ? "flex-col" : ""}`}>
        <div className="size-8 shrink-0 overflow-hidden rounded bg-white">
          <img src={launcherLogo} alt="kv_logo" className="size-full object-cover" />
        </div>
        {collapsed ? null : <span className="truncate font-bold">{t("drawer.launcher")}</span>}
        <button
          type="button"
          onClick={() => setCollapsed(!collapsed)}
          aria-label={t(collapsed ? "a11y.expand_sidebar" : "a11y.collapse_sidebar")}
          title={t(collapsed ? "a11y.expand_sidebar" : "a11y.collapse_sidebar")}
          aria-expanded={!collapsed}
          className={`rounded p-1 text-gray-300 ${collapsed ? "" : "ml-auto"} hover:bg-white/10 hover:text-white ${FOCUS}`}
        >
          {collapsed ? <ChevronRight size={16} aria-hidden="true" /> : <ChevronLeft size={16} aria-hidden="true" />}
        </button>
      </div>

      <nav className="mt-4 min-h-0 flex-1 overflow-x-hidden overflow-y-auto" aria-labelledby="sidebar-games-heading">
        <h2 id="sidebar-games-heading" className="px-3 text-xs text-gray-400 uppercase">
          {t("drawer.games")}
        </h2>
        {isLoading && games.length === 0
          ? [0, 1, 2, 3].map((row) => (
              <div
                key={row}
                data-testid="game-row-skeleton"
                className="grid grid-cols-[2rem_1fr] items-center gap-2 p-2"
              >
                <SkeletonBlock className="size-8 rounded" />
                {collapsed ? null : <SkeletonBlock className="h-4 w-full rounded" />}
              </div>
            ))
          : null}
        <ul>
          {games.map((game) => {
            const selected = game.id === selectedId;
            return (
              <li key={game.id}>
                <button
                  type="button"
                  onClick={() => onSelect(game.id)}
                  aria-current={selected ? "true" : undefined}
                  // Collapsed, only the icon shows: the name comes as a tooltip.
                  title={collapsed ? game.name : undefined}
                  className={`m-2 grid w-[calc(100%-1rem)] cursor-pointer grid-cols-[2rem_1fr] overflow-hidden rounded p-2 text-left transition-colors ${
                    selected ? "bg-gray-700 shadow-[inset_3px_0_0_var(--color-cyan-300)]" : "hover:bg-gray-700/50"
                  } ${FOCUS}`}
                >
                  <span className="size-8 overflow-hidden rounded bg-gray-700">
                    <img src={gameIconUrl(game)} alt={`${game.name} icon`} className="size-full object-cover" />
                  </span>
                  <span className={`ml-2 flex h-8 items-center ${nameClass(collapsed)}`}>
                    <span className="line-clamp-2 text-sm leading-4">{game.name}</span>
                  </span>
                </button>
              </li>
            );
          })}
        </ul>
      </nav>

      <div className="border-t border-white/10 p-2">
        <button
          type="button"
          onClick={onSettingsClick}
          title={t("common.settings")}
          aria-label={t("common.settings")}
          className={`flex w-full items-center gap-2 rounded p-2 text-gray-300 hover:bg-gray-800 hover:text-white ${
            collapsed ? "justify-center" : ""
          } ${FOCUS}`}
        >
          <Settings size={16} aria-hidden="true" />
          {collapsed ? null : <span className="text-sm">{t("common.settings")}</span>}
        </button>
      </div>
    </aside>
  );
}
