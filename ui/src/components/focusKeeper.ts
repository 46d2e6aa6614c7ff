import { useEffect, useState, type RefObject } from "react";
import { tabbables } from "./modalStack";

// Every control that can hold the focus, disabled ones included: a control
// keeps its place in this list while it is disabled, so its place still names
// what takes over from it. Places count from the end: the parts of a view
// that come and go (an account's name and its eye button) stand before its
// lasting buttons, which keep their places.
const CONTROLS = 'button, [href], input, select, textarea, [tabindex]:not([tabindex="-1"])';

const usable = (el: HTMLElement) => el.isConnected && !el.matches(":disabled") && !el.closest("[inert]");

// Keeps the focus in `root` when the control that has it is disabled, replaced
// or removed (a busy button, a view that swaps its buttons, a toast that
// goes): the browser would drop it to the body, and the next Tab would start
// outside. The control now at the same place takes it; when there is none, or
// it is disabled, `fallback` does. A fallback inside `root` holds the focus
// only until a control at that place is usable again (a busy button that comes
// back, a new view's button). Runs on mutations and focus events only.
export function keepFocus(root: HTMLElement, fallback: () => HTMLElement | null): () => void {
  // Where among root's controls, counted from the end, the focus was last,
  // while it is in root.
  let place: number | null = null;
  let parkedOn: HTMLElement | null = null;
  const controls = () =>
    Array.from(root.querySelectorAll<HTMLElement>(CONTROLS)).filter((el) => !el.hasAttribute("data-focus-guard"));

  const onFocusIn = (e: FocusEvent) => {
    const list = controls();
    const at = list.indexOf(e.target as HTMLElement);
    if (at < 0) return;
    place = list.length - 1 - at;
    parkedOn = null;
  };
  // The focus leaving for another element, or for nothing while the control
  // is still there and usable (a click on bare page, the window losing the
  // focus), is the user's move: it is not brought back.
  const onFocusOut = (e: FocusEvent) => {
    const to = e.relatedTarget;
    const from = e.target as HTMLElement;
    if (to instanceof Node ? !root.contains(to) : usable(from)) {
      place = null;
      parkedOn = null;
    }
  };

  const observer = new MutationObserver(() => {
    if (place === null || root.closest("[inert]")) return;
    const active = document.activeElement as HTMLElement | null;
    const lost =
      !active ||
      active === document.body ||
      !active.isConnected ||
      (root.contains(active) && active.matches(":disabled"));
    if (!lost && (parkedOn === null || active !== parkedOn)) return;
    const list = controls();
    const next = list[Math.max(0, list.length - 1 - place)];
    if (next && usable(next)) {
      next.focus();
      return;
    }
    if (!lost) return;
    const spare = fallback();
    if (spare && root.contains(spare)) parkedOn = spare;
    else place = null;
    spare?.focus();
  });

  root.addEventListener("focusin", onFocusIn);
  root.addEventListener("focusout", onFocusOut);
  observer.observe(root, { subtree: true, childList: true, attributes: true, attributeFilter: ["disabled"] });
  return () => {
    observer.disconnect();
    root.removeEventListener("focusin", onFocusIn);
    root.removeEventListener("focusout", onFocusOut);
  };
}

// Where the focus was before it came into a region (the toasts, the update
// bar), to go back to when the region goes from under it; the page's first
// control once that is gone. `remember` takes a focus event's related target.
export function useFocusOrigin() {
  const [origin] = useState(() => {
    let from: HTMLElement | null = null;
    return {
      remember(previous: EventTarget | null, region: HTMLElement) {
        if (previous instanceof HTMLElement && !region.contains(previous)) from = previous;
      },
      back(): HTMLElement | null {
        if (from?.isConnected && !from.closest("[inert]") && !from.matches(":disabled")) return from;
        return tabbables(document.body)[0] ?? null;
      },
    };
  });
  return origin;
}

// Keeps the focus inside the element `ref` names while `on` (see keepFocus):
// the element itself, focusable from script only, holds it while no control
// of it can.
export function useKeptFocus(ref: RefObject<HTMLElement | null>, on = true) {
  useEffect(() => {
    const el = ref.current;
    if (!on || !el) return;
    return keepFocus(el, () => el);
  }, [ref, on]);
}
