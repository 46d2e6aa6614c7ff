import { X } from "lucide-react";
import { AnimatePresence, motion } from "motion/react";
import { useEffect, useId, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { useTranslation } from "react-i18next";
import { keepFocus } from "./focusKeeper";
import { pushModal, tabbables } from "./modalStack";

import type { ModalProps, ModalSize } from "./Modal";

// A short eased entrance and exit: the default spring keeps the panel moving
// (and the window repainting) for most of a second.
const PANEL_MOTION = { duration: 0.2, ease: "easeOut" } as const;

const SIZE_CLASS: Record<ModalSize, string> = {
  sm: "max-w-md",
  md: "max-w-2xl",
  lg: "max-w-4xl",
  xl: "max-w-6xl",
};

// Each open dialog gets its own container at the end of the body, so the one
// opened last is drawn above the others and is the one Escape closes; while it
// is on top, the rest of the page is inert.
function useLayer(isOpen: boolean, onClose: () => void): HTMLElement | null {
  const [layer, setLayer] = useState<HTMLElement | null>(null);
  const latestClose = useRef(onClose);
  useEffect(() => {
    latestClose.current = onClose;
  });
  useEffect(() => {
    if (!isOpen) return;
    const el = document.createElement("div");
    el.dataset.layer = "modal";
    document.body.appendChild(el);
    const pop = pushModal(el, () => latestClose.current());
    // A control that goes busy, or a view that swaps its buttons, hands the
    // focus on inside the dialog rather than dropping it to the page.
    const release = keepFocus(el, () => el.querySelector<HTMLElement>("[role=dialog]"));
    setLayer(el);
    return () => {
      release();
      pop();
      // The exit animation renders into a kept element; drop it afterwards.
      setTimeout(() => el.remove(), 1000);
    };
  }, [isOpen]);
  return layer;
}

// Tab past the dialog's last control, or Shift+Tab before its first, lands on
// one of these and goes round to the other end. They rely on the browser's own
// focus order, not on the key, which WebKitGTK reports for Shift+Tab as
// "Unidentified".
function FocusGuard({ onFocus }: { onFocus: () => void }) {
  return (
    <span tabIndex={0} data-focus-guard="" onFocus={onFocus} className="pointer-events-none fixed size-px opacity-0" />
  );
}

export default function ModalFrame({ isOpen, onClose, title, children, size = "md", footer }: ModalProps) {
  const { t } = useTranslation();
  const titleId = useId();
  const panel = useRef<HTMLDivElement>(null);
  const layer = useLayer(isOpen, onClose);

  // A dialog's own chosen action takes the focus as it mounts (autoFocus), so
  // that Enter acts at once; without one the panel takes it, so that focus
  // does not stay on the page behind.
  useEffect(() => {
    const el = panel.current;
    if (isOpen && layer && el && !el.contains(document.activeElement)) el.focus();
  }, [isOpen, layer]);

  const focusEnd = (end: "first" | "last") => {
    const el = panel.current;
    if (!el) return;
    const controls = tabbables(el);
    (controls.at(end === "first" ? 0 : -1) ?? el).focus();
  };

  if (!layer) return null;

  return createPortal(
    <>
      {isOpen ? <FocusGuard onFocus={() => focusEnd("last")} /> : null}
      <AnimatePresence>
        {isOpen ? (
          <motion.div
            key="backdrop"
            className="fixed inset-0 z-50 flex items-center justify-center bg-black/60 p-4 backdrop-blur-sm"
            initial={{ opacity: 0 }}
            animate={{ opacity: 1 }}
            exit={{ opacity: 0 }}
            transition={PANEL_MOTION}
            onClick={(e) => {
              if (e.target === e.currentTarget) onClose();
            }}
            data-testid="modal-backdrop"
          >
            <motion.div
              ref={panel}
              role="dialog"
              aria-modal="true"
              aria-labelledby={titleId}
              tabIndex={-1}
              className={`flex max-h-full w-full ${SIZE_CLASS[size]} flex-col overflow-hidden rounded-2xl border border-white/10 bg-gray-900 shadow-2xl outline-none`}
              initial={{ opacity: 0, scale: 0.95, y: 20 }}
              animate={{ opacity: 1, scale: 1, y: 0 }}
              exit={{ opacity: 0, scale: 0.95, y: 20 }}
              transition={PANEL_MOTION}
            >
              <div className="flex items-center justify-between gap-4 border-b border-white/10 px-6 py-4">
                <h2 id={titleId} className="text-xl text-white">
                  {title}
                </h2>
                <button
                  type="button"
                  onClick={onClose}
                  aria-label={t("common.close")}
                  className="rounded-md p-1 text-gray-400 transition hover:bg-white/10 hover:text-white focus-visible:outline-2 focus-visible:outline-blue-400"
                >
                  <X size={20} aria-hidden="true" />
                </button>
              </div>
              <div className="max-h-[70vh] overflow-y-auto p-6">{children}</div>
              {footer ? <div className="border-t border-white/10 bg-black/10 px-6 py-4">{footer}</div> : null}
            </motion.div>
          </motion.div>
        ) : null}
      </AnimatePresence>
      {isOpen ? <FocusGuard onFocus={() => focusEnd("first")} /> : null}
    </>,
    layer,
  );
}
