import { createPortal } from "react-dom";
import { useTranslation } from "react-i18next";
import type { NotificationItem } from "../hooks/useNotifications";
import { aboveDialogsHost } from "./modalStack";

const LEVEL_CLASS: Record<string, string> = {
  success: "border-green-600 bg-green-950/95",
  warning: "border-yellow-600 bg-yellow-950/95",
  error: "border-red-600 bg-red-950/95",
};
const OTHER_LEVEL_CLASS = "border-blue-600 bg-blue-950/95";

export interface NotificationStackProps {
  items: NotificationItem[];
  onClose: (id: number) => void;
}

export function NotificationStack({ items, onClose }: NotificationStackProps) {
  const { t } = useTranslation();
  if (items.length === 0) return null;
  // Drawn above any open dialog, and usable by the pointer while one is. The
  // keyboard stays with the dialog: Tab goes round inside it and Escape closes
  // it, as in any modal dialog; the toasts are read out as they come, and
  // their close buttons are in the Tab order again once the dialog is closed.
  return createPortal(
    <div
      className="pointer-events-none fixed inset-x-0 bottom-2 z-70 mx-auto flex w-full max-w-md flex-col gap-2 px-4"
      aria-live="polite"
    >
      {items.map((item) => (
        <div
          key={item.id}
          role={item.level === "error" ? "alert" : "status"}
          data-level={item.level}
          className={`pointer-events-auto relative overflow-hidden rounded-lg border shadow-2xl ${
            LEVEL_CLASS[item.level] ?? OTHER_LEVEL_CLASS
          }`}
        >
          <div className="flex items-start gap-3 px-4 py-3">
            <p className="min-w-0 flex-1 text-sm break-words whitespace-pre-line text-white">{item.message}</p>
            <button
              type="button"
              // A click leaves the focus where it was, in the open dialog or
              // on the page, rather than on a button about to go away.
              onMouseDown={(e) => e.preventDefault()}
              onClick={() => onClose(item.id)}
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
