import { Ellipsis } from "lucide-react";
import { useEffect, useRef, type KeyboardEvent, type RefObject } from "react";
import { useTranslation } from "react-i18next";
import { useKeptFocus } from "../../components/focusKeeper";
import { rovingStep } from "../../components/rovingStep";
import { useBusy } from "../../hooks/useBusy";

export interface ToolsMenuProps {
  isOpen: boolean;
  isInstalled: boolean;
  // The title's extra entries, as its facts in the native title table say.
  transprofileTool: boolean;
  customcharTool: boolean;
  isDebugBuild: boolean;
  showDebugGlobalProgress: boolean;
  onToggleOpen: () => void;
  onChangeInstallDirectory: () => Promise<void>;
  onClearGameEntry: () => Promise<void>;
  onClearTransprofile: () => Promise<void>;
  onClearCustomchar: () => Promise<void>;
  onToggleDebugGlobalProgress: () => void;
}

const FOCUS = "focus-visible:outline-2 focus-visible:outline-offset-[-2px] focus-visible:outline-cyan-300";

// The per-game tools behind the three-dots button. Entries stay on one line:
// the menu grows past its 16rem for a longer text rather than wrap it. While one entry's command
// runs every entry is busy, so a second press sends nothing.
export function ToolsMenu(props: ToolsMenuProps) {
  const { t } = useTranslation();
  const [busy, run] = useBusy();
  const button = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  // While an entry runs every entry is disabled: the menu holds the focus.
  // Set up first, so that it sees the focus come to the first entry.
  useKeptFocus(menu, props.isOpen);
  useMenuFocus(props.isOpen, button, menu);

  const entries = [
    {
      shown: props.isInstalled,
      text: t("game.change_install_directory"),
      action: props.onChangeInstallDirectory,
    },
    { shown: true, text: t("game.clear_launcher_db_entry"), action: props.onClearGameEntry },
    {
      shown: props.transprofileTool,
      text: t("game.clear_transprofile_placeholder"),
      action: props.onClearTransprofile,
    },
    { shown: props.customcharTool, text: t("game.clear_customchar"), action: props.onClearCustomchar },
  ];

  return (
    <div className="relative self-start">
      <button
        ref={button}
        type="button"
        onClick={props.onToggleOpen}
        title={t("game.tools")}
        aria-label={t("game.tools")}
        aria-haspopup="menu"
        aria-expanded={props.isOpen}
        className={`flex size-8 items-center justify-center rounded bg-slate-800/60 text-white hover:bg-slate-700 ${FOCUS}`}
      >
        <Ellipsis size={16} aria-hidden="true" />
      </button>
      {props.isOpen ? (
        <div
          ref={menu}
          role="menu"
          tabIndex={-1}
          onKeyDown={moveInMenu}
          aria-label={t("game.tools")}
          aria-busy={busy}
          className="absolute top-full right-0 z-20 mt-2 w-max min-w-64 overflow-hidden rounded border border-gray-700 bg-gray-900 shadow-lg outline-none"
        >
          {entries
            .filter((e) => e.shown)
            .map((e) => (
              <button
                key={e.text}
                type="button"
                role="menuitem"
                disabled={busy}
                onClick={() => void run(e.action)}
                className={`block w-full px-3 py-2 text-left text-sm whitespace-nowrap text-gray-100 hover:bg-gray-800 disabled:cursor-wait disabled:opacity-60 ${FOCUS}`}
              >
                {e.text}
              </button>
            ))}
          {props.isDebugBuild ? (
            <button
              type="button"
              role="menuitem"
              disabled={busy}
              onClick={props.onToggleDebugGlobalProgress}
              className={`block w-full px-3 py-2 text-left text-sm whitespace-nowrap text-yellow-300 hover:bg-gray-800 disabled:opacity-60 ${FOCUS}`}
            >
              {t("game.debug_progress_bar", {
                action: t(props.showDebugGlobalProgress ? "game.debug_hide" : "game.debug_show"),
              })}
            </button>
          ) : null}
        </div>
      ) : null}
    </div>
  );
}

// Opening the menu moves the focus to its first entry. When it closes with
// the focus inside (an entry's action closes it), the focus goes back to the
// tools button rather than to the page's start; a dialog that an action has
// opened meanwhile keeps it.
function useMenuFocus(
  isOpen: boolean,
  button: RefObject<HTMLButtonElement | null>,
  menu: RefObject<HTMLDivElement | null>,
) {
  const wasOpen = useRef(isOpen);
  useEffect(() => {
    if (isOpen === wasOpen.current) return;
    wasOpen.current = isOpen;
    if (isOpen) menu.current?.querySelector<HTMLElement>("[role=menuitem]")?.focus();
    else if (document.activeElement === document.body || document.activeElement === null) button.current?.focus();
  }, [isOpen, button, menu]);
}

// ArrowDown and ArrowUp step through the entries (round at the ends), Home
// and End jump to the first and the last.
function moveInMenu(e: KeyboardEvent<HTMLDivElement>) {
  const items = Array.from(e.currentTarget.querySelectorAll<HTMLElement>("[role=menuitem]"));
  const at = items.indexOf(document.activeElement as HTMLElement);
  const next = rovingStep(e.key, at, items.length, "ArrowUp", "ArrowDown");
  if (next === undefined) return;
  e.preventDefault();
  items[next]?.focus();
}
