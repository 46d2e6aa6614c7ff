// Open dialogs in the order they opened; the last one is drawn on top and is
// the only part of the page that takes input. One window listener serves them
// all so that Escape closes only the topmost.

interface Entry {
  layer: HTMLElement;
  close: () => void;
  // What had the focus when the dialog opened; it gets it back on close.
  opener: Element | null;
}

const stack: Entry[] = [];

// Marks what stays usable above an open dialog (the toasts, drawn above it).
const ABOVE_DIALOGS = "data-above-dialogs";

// The container for what is drawn above the dialogs. It sits directly in the
// body and stays there, empty or not, so that a dialog's inert marking always
// leaves it out whole and marks the page beside it inert whole: what is drawn
// into either one later is then usable, or out of reach, as it should be.
export function aboveDialogsHost(): HTMLElement {
  let host = document.body.querySelector<HTMLElement>(`:scope > [${ABOVE_DIALOGS}]`);
  if (!host) {
    host = document.createElement("div");
    host.setAttribute(ABOVE_DIALOGS, "");
    document.body.appendChild(host);
  }
  return host;
}

const TABBABLE =
  'button:not([disabled]), [href], input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

// The controls inside `root` that Tab reaches, in document order; the
// dialogs' focus guards and anything inert or in a dialog layer below `root`
// are left out.
export function tabbables(root: ParentNode): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(TABBABLE)).filter(
    (el) =>
      !el.hasAttribute("data-focus-guard") &&
      !el.closest("[inert]") &&
      (root !== document.body || !el.closest("[data-layer]")),
  );
}

function onKeyDown(e: KeyboardEvent) {
  if (e.key !== "Escape") return;
  const top = stack[stack.length - 1];
  if (top) top.close();
}

// What this stack made inert, so that it takes back only its own marks.
const madeInert = new Set<Element>();

// Everything in the body but the top dialog's layer and the container above
// the dialogs becomes inert: neither Tab nor a pointer reaches it. Both kept
// elements are the body's own children, so each other child is marked whole
// and nothing drawn into it later escapes.
function updateInert() {
  for (const el of madeInert) el.removeAttribute("inert");
  madeInert.clear();
  const top = stack[stack.length - 1];
  if (!top) return;
  const keep: Element[] = [top.layer, aboveDialogsHost()];
  for (const child of Array.from(document.body.children)) {
    if (keep.includes(child) || child.hasAttribute("inert")) continue;
    child.setAttribute("inert", "");
    madeInert.add(child);
  }
}

// Where the focus goes when `closed` has closed: back to its opener when that
// is still there and usable; otherwise into the dialog now on top, or to the
// page's first control.
function focusAfter(closed: Entry) {
  const active = document.activeElement;
  if (active && active !== document.body && !closed.layer.contains(active)) return;
  const top = stack[stack.length - 1];
  const opener = closed.opener;
  const openerUsable =
    opener instanceof HTMLElement &&
    opener.isConnected &&
    opener !== document.body &&
    (top ? top.layer.contains(opener) : !opener.closest("[data-layer]"));
  const target = openerUsable
    ? opener
    : top
      ? (tabbables(top.layer)[0] ?? top.layer.querySelector<HTMLElement>("[role=dialog]"))
      : tabbables(document.body)[0];
  target?.focus();
}

// Registers an open dialog drawn in `layer`; the returned function takes it
// off again, gives the focus back and leaves the layer inert while it fades.
export function pushModal(layer: HTMLElement, close: () => void): () => void {
  const entry: Entry = { layer, close, opener: document.activeElement };
  if (stack.length === 0) window.addEventListener("keydown", onKeyDown);
  stack.push(entry);
  updateInert();
  return () => {
    const i = stack.indexOf(entry);
    if (i < 0) return;
    stack.splice(i, 1);
    if (stack.length === 0) window.removeEventListener("keydown", onKeyDown);
    updateInert();
    focusAfter(entry);
    madeInert.delete(layer);
    layer.setAttribute("inert", "");
  };
}
