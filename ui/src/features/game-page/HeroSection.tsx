import { Star } from "lucide-react";
import { useRef, useState, type CSSProperties } from "react";
import { useTranslation } from "react-i18next";
import { titleFacts, type GameId, type GameInfo } from "../../bridge";
import { gameBannerUrl, gameIconUrl } from "../../assets/gameImages";
import { SkeletonBlock } from "../../components/SkeletonBlock";
import { useKeptFocus } from "../../components/focusKeeper";
import { cssUrl } from "./cssUrl";
import { useGameActions } from "./GameActionsContext";
import { mainActionFor } from "./mainAction";
import { ToolsMenu } from "./ToolsMenu";
import { useGameTools } from "./useGameTools";
import { useIsDebugBuild } from "./useIsDebugBuild";

export interface HeroSectionProps {
  game: GameInfo;
  isInstalled: boolean;
  onlineCount: number;
  onlineLoading: boolean;
  loadingError: string | null;
  // True while this game's update runs; the update press itself.
  isUpdating: boolean;
  onUpdate: (id: GameId) => Promise<void>;
}

const FOCUS = "focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-cyan-300";

export function HeroSection(props: HeroSectionProps) {
  const { game, isInstalled } = props;
  const actions = useGameActions();
  const { t } = useTranslation();
  const [menuOpen, setMenuOpen] = useState(false);
  const isDebugBuild = useIsDebugBuild();
  const tools = useGameTools(game.id, () => setMenuOpen(false));
  const facts = titleFacts(game.id);
  const action = mainActionFor(game, isInstalled, actions.isUpdaterServiceAvailable, props.isUpdating);
  const offlineText = t("game.find_disabled_updater_offline", "no connection to updater service");
  const offlineFind = action.kind === "find" && action.disabled;
  // The main action is disabled while its update runs: the focus waits beside
  // it, not on the page's start, and comes back when it is usable again.
  const mainArea = useRef<HTMLDivElement>(null);
  useKeptFocus(mainArea);

  const pressMain = () => {
    if (action.disabled) return;
    if (action.kind === "find") void actions.onFind(game.id);
    else if (action.kind === "update") void props.onUpdate(game.id);
    else void actions.onStart(game.id);
  };

  return (
    <section
      data-purpose="hero-section"
      className="hero-bg relative min-h-[160px] pt-5 pr-8 pb-5 pl-3"
      style={{ "--hero-image": cssUrl(gameBannerUrl(game)) } as CSSProperties}
    >
      <div className="flex items-center gap-5 pr-24">
        <div
          data-purpose="hero-game-icon"
          className="size-32 shrink-0 rounded-lg border border-slate-700/70 bg-[#1a1f2e]/90 p-3 shadow-lg"
        >
          <img src={gameIconUrl(game)} alt={`${game.name} icon`} className="size-full object-contain" />
        </div>

        <div data-purpose="hero-content-center" className="min-w-0 flex-1">
          <h1 title={game.name} className="truncate text-[28px] font-bold text-white drop-shadow-md xl:text-[30px]">
            {game.name}
          </h1>

          <div
            data-purpose="hero-metadata"
            className="mt-2 flex flex-wrap items-center gap-x-2 gap-y-1 text-sm text-slate-300"
          >
            <span>
              {t("common.label", { label: t("game.installed") })} {isInstalled ? t("common.yes") : t("common.no")}
            </span>
            <span className="group relative inline-flex">
              <button
                type="button"
                title={t("game.show_install_path")}
                aria-label={t("game.show_install_path")}
                className={`flex size-4 items-center justify-center rounded-full border border-slate-400/60 text-[10px] font-semibold ${FOCUS}`}
              >
                i
              </button>
              <span
                data-testid="install-path-box"
                className="absolute top-full left-1/2 z-30 mt-1 hidden w-72 -translate-x-1/2 rounded border border-white/10 bg-gray-950/95 p-2 text-[11px] group-focus-within:block group-hover:block"
              >
                <span className="block text-[10px] text-gray-400 uppercase">{t("game.install_path")}</span>
                <span className="block font-mono break-all">{game.localPath ?? "-"}</span>
              </span>
            </span>
            <span aria-hidden="true">·</span>
            <span>
              {t("common.label", { label: t("game.version") })} {game.version ?? "-"}
            </span>
            <span aria-hidden="true">·</span>
            <span>
              {t("common.label", { label: t("game.latest") })} {game.latestVersion ?? "-"}
            </span>
            <span aria-hidden="true">·</span>
            <OnlineBadge count={props.onlineCount} loading={props.onlineLoading} error={props.loadingError} />
          </div>

          <div ref={mainArea} tabIndex={-1} className="mt-4 outline-none">
            <span
              className={offlineFind ? "tooltip tooltip-bottom" : undefined}
              data-tip={offlineFind ? offlineText : undefined}
            >
              <button
                type="button"
                data-testid="main-action"
                onClick={pressMain}
                disabled={action.disabled}
                aria-busy={props.isUpdating || undefined}
                title={offlineFind ? offlineText : undefined}
                className={`rounded-lg px-12 py-2.5 text-lg font-bold ${
                  action.disabled
                    ? "cursor-not-allowed bg-gray-700 text-gray-400"
                    : "bg-blue-600 text-white shadow hover:bg-blue-500"
                } ${FOCUS}`}
              >
                {t(action.labelKey)}
              </button>
            </span>
          </div>
        </div>
      </div>

      <div data-purpose="hero-actions-right" className="absolute top-5 right-8 z-10 flex gap-2">
        <button
          type="button"
          onClick={() => void actions.onToggleFavorite(game.id)}
          title={t(game.favorite ? "game.remove_from_favorites" : "game.add_to_favorites")}
          aria-label={t(game.favorite ? "game.remove_from_favorites" : "game.add_to_favorites")}
          aria-pressed={game.favorite === true}
          className={`flex size-8 items-center justify-center rounded bg-slate-800/60 hover:bg-slate-700 ${FOCUS}`}
        >
          <Star
            size={16}
            aria-hidden="true"
            className="text-yellow-500"
            fill={game.favorite ? "currentColor" : "none"}
          />
        </button>
        <ToolsMenu
          isOpen={menuOpen}
          isInstalled={isInstalled}
          transprofileTool={facts.transprofileTool}
          customcharTool={facts.customcharTool}
          isDebugBuild={isDebugBuild}
          showDebugGlobalProgress={actions.showDebugGlobalProgress}
          onToggleOpen={() => setMenuOpen((open) => !open)}
          {...tools}
          onToggleDebugGlobalProgress={() => {
            actions.onToggleDebugGlobalProgress();
            setMenuOpen(false);
          }}
        />
      </div>
    </section>
  );
}

function OnlineBadge({ count, loading, error }: { count: number; loading: boolean; error: string | null }) {
  const { t } = useTranslation();
  return (
    <span
      data-testid="online-badge"
      className="inline-flex items-center gap-2 rounded-full border border-emerald-500/20 bg-emerald-500/10 px-2 py-0.5"
    >
      <span className="relative flex size-2">
        <span className="absolute inline-flex size-full animate-ping rounded-full bg-emerald-400 opacity-75" />
        <span className="relative inline-flex size-2 rounded-full bg-emerald-500" />
      </span>
      {/* A re-read leaves the last answer in place, unseen under the placeholder:
          the badge keeps its size, so the page around it is neither laid out
          nor drawn again, only the badge itself. */}
      <span className="relative inline-flex">
        <span className={loading ? "invisible" : undefined}>
          {error ? (
            <span title="OnlineError" className="text-xs text-red-300">
              {t(error, error)}
            </span>
          ) : (
            <span className="text-xs text-emerald-400">
              {count} {t("game.players_online")}
            </span>
          )}
        </span>
        {loading ? (
          <span className="absolute inset-y-0 left-0 inline-flex items-center" data-testid="online-loading">
            <SkeletonBlock className="h-3 w-8 rounded" />
          </span>
        ) : null}
      </span>
    </span>
  );
}
