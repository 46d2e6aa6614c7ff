import { useEffect, useLayoutEffect, useRef, useState, type MouseEvent } from "react";
import { createPortal } from "react-dom";
import { useTranslation } from "react-i18next";
import { shownToasts, type NotificationItem } from "../hooks/useNotifications";
import { keepFocus, useFocusOrigin } from "./focusKeeper";
import { aboveDialogsHost } from "./modalStack";

const LEVEL_CLASS: Record<string, string> = {
  success: "border-green-600 bg-green-950/95",
  warning: "border-yellow-600 bg-yellow-950/95",
  error: "border-red-600 bg-red-950/95",
};
const OTHER_LEVEL_CLASS = "border-blue-600 bg-blue-950/95";

// A press anywhere on a toast leaves the focus where it was, in the open
// dialog or on the page, rather than on the body or a button about to go.
const keepFocusOnPress = (e: MouseEvent) => e.preventDefault();

// A long text scrolls inside a toast of bounded height, so the ✕ stays on
// screen; such a text also takes the focus, so the keyboard can scroll it.
function ToastMessage({ text }: { text: string }) {
  const box = useRef<HTMLParagraphElement>(null);
  const [scrolls, setScrolls] = useState(false);
  useLayoutEffect(() => {
    const el = box.current;
    if (el) setScrolls(el.scrollHeight > el.clientHeight);
  }, [text]);
  return (
    <p
      ref={box}
      tabIndex={scrolls ? 0 : undefined}
      className="max-h-[min(4rem,10vh)] min-w-0 flex-1 overflow-y-auto overscroll-contain rounded text-sm break-words whitespace-pre-line text-white focus-visible:outline-2 focus-visible:outline-white"
    >
      {text}
    </p>
  );
}

export interface NotificationStackProps {
  items: NotificationItem[];
  onClose: (id: number) => void;
}

export function NotificationStack({ items, onClose }: NotificationStackProps) {
  const { t } = useTranslation();
  const [region, setRegion] = useState<HTMLDivElement | null>(null);
  const origin = useFocusOrigin();
  const { back } = origin;
  useEffect(() => (region ? keepFocus(region, back) : undefined), [region, back]);

  const shown = shownToasts(items);
  // Closed by keyboard, a toast hands the focus to the next toast's ✕ (or the
  // one before), and the last one back to where the focus came from.
  const close = (id: number, button: HTMLButtonElement) => {
    if (document.activeElement === button && region) {
      const buttons = Array.from(region.querySelectorAll<HTMLElement>("[data-toast-close]"));
      const at = buttons.indexOf(button);
      (buttons[at + 1] ?? buttons[at - 1] ?? back())?.focus();
    }
    onClose(id);
  };

  // Drawn above any open dialog, and usable by the pointer while one is. The
  // keyboard stays with the dialog: Tab goes round inside it and Escape closes
  // it, as in any modal dialog; the toasts are read out as they come, and
  // their close buttons are in the Tab order again once the dialog is closed.
  // The live region is there, empty, from the page's first frame: a region
  // that arrives together with its first message is often not read out.
  return createPortal(
    <div
      ref={setRegion}
      className="pointer-events-none fixed inset-x-0 bottom-2 z-70 mx-auto flex w-full max-w-md flex-col gap-2 px-4"
      aria-live="polite"
      data-testid="toasts"
      onFocus={(e) => origin.remember(e.relatedTarget, e.currentTarget)}
    >
      {shown.map((item) => (
        <div
          key={item.id}
          role={item.level === "error" ? "alert" : "status"}
          data-level={item.level}
          onMouseDown={keepFocusOnPress}
          className={`pointer-events-auto relative overflow-hidden rounded-lg border shadow-2xl ${
            LEVEL_CLASS[item.level] ?? OTHER_LEVEL_CLASS
          }`}
        >
          <div className="flex items-start gap-3 px-4 py-3">
            <ToastMessage text={item.message} />
            {item.count > 1 ? (
              <span data-testid="toast-count" className="shrink-0 rounded bg-white/15 px-1.5 text-xs text-white">
                ×{item.count}
              </span>
            ) : null}
            <button
              type="button"
              data-toast-close=""
              onClick={(e) => close(item.id, e.currentTarget)}
              aria-label={t("a11y.close_notification")}
              className="shrink-0 rounded px-1 text-sm text-white/70 transition hover:text-white focus-visible:outline-2 focus-visible:outline-white"
            >
              ✕
            </button>
          </div>
          {item.level === "success" ? (
            <div className="h-1 w-full bg-black/30" aria-hidden="true">
              <div className="h-full animate-[shrink_4s_linear_forwards] bg-green-400" />
            </div>
          ) : null}
        </div>
      ))}
    </div>,
    aboveDialogsHost(),
  );
}
