// Marks the document's root with `data-away` while nobody is looking at the
// window: it is hidden, another window has the focus, or no pointer, wheel or
// key input has reached it for a few seconds. The stylesheet pauses the
// never-ending animations then: without a GPU each frame of a pulse costs as
// much as redrawing the view, so a pulse nobody watches would keep a CPU core
// busy for as long as the launcher stays open. The next input resumes them.
export const AWAY_AFTER_MS = 5000;

const INPUT_EVENTS = ["pointermove", "pointerdown", "wheel", "keydown", "touchstart"] as const;

export function markWhenAway(doc: Document = document, awayAfterMs = AWAY_AFTER_MS): () => void {
  const win = doc.defaultView;
  let lastInput = Date.now();
  let timer: ReturnType<typeof setTimeout> | undefined;

  const update = () => {
    const idle = Date.now() - lastInput >= awayAfterMs;
    const away = idle || doc.visibilityState === "hidden" || !doc.hasFocus();
    doc.documentElement.toggleAttribute("data-away", away);
    // One timer at a time, re-armed for what is left of the quiet stretch.
    if (!idle && timer === undefined) {
      timer = setTimeout(
        () => {
          timer = undefined;
          update();
        },
        lastInput + awayAfterMs - Date.now(),
      );
    }
  };
  // Coming back to the window counts as input.
  const onFocus = () => {
    lastInput = Date.now();
    update();
  };
  const onInput = () => {
    const wasIdle = Date.now() - lastInput >= awayAfterMs;
    lastInput = Date.now();
    if (wasIdle) update();
  };

  update();
  doc.addEventListener("visibilitychange", update);
  win?.addEventListener("focus", onFocus);
  win?.addEventListener("blur", update);
  for (const name of INPUT_EVENTS) win?.addEventListener(name, onInput, { capture: true, passive: true });
  return () => {
    clearTimeout(timer);
    doc.removeEventListener("visibilitychange", update);
    win?.removeEventListener("focus", onFocus);
    win?.removeEventListener("blur", update);
    for (const name of INPUT_EVENTS) win?.removeEventListener(name, onInput, { capture: true });
  };
}
