// Open dialogs in the order they opened; the last one is drawn on top. One
// window listener serves them all so that Escape closes only the topmost.

interface Entry {
  close: () => void;
}

const stack: Entry[] = [];

function onKeyDown(e: KeyboardEvent) {
  if (e.key !== "Escape") return;
  const top = stack[stack.length - 1];
  if (top) top.close();
}

export function pushModal(close: () => void): () => void {
  const entry: Entry = { close };
  if (stack.length === 0) window.addEventListener("keydown", onKeyDown);
  stack.push(entry);
  return () => {
    const i = stack.indexOf(entry);
    if (i >= 0) stack.splice(i, 1);
    if (stack.length === 0) window.removeEventListener("keydown", onKeyDown);
  };
}
