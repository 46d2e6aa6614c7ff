import { StrictMode, type ReactNode } from "react";
import { createRoot } from "react-dom/client";
import { initTranslations } from "../../i18n";
import { markWhenAway } from "./markWhenAway";

// How long the first render waits for the page's start reads. They are local
// and answer within a few tens of milliseconds; past this the page shows its
// placeholders rather than nothing.
export const START_READS_WAIT_MS = 300;

// Prepares the translations, then mounts the page whether that worked or not:
// a page in English beats no page. `startReads` (the page's first native reads,
// already issued) are given a short while, so that the first frame shows their
// answers instead of placeholders that change a moment later.
export async function startPage(
  root: HTMLElement,
  page: ReactNode,
  startReads: Promise<unknown> = Promise.resolve(),
): Promise<void> {
  markWhenAway(root.ownerDocument);
  const translations = initTranslations().catch((e) => console.error("failed to initialize i18n", e));
  let waited: ReturnType<typeof setTimeout> | undefined;
  const wait = new Promise<void>((resolve) => (waited = setTimeout(resolve, START_READS_WAIT_MS)));
  await Promise.all([translations, Promise.race([startReads, wait])]);
  clearTimeout(waited);
  createRoot(root).render(<StrictMode>{page}</StrictMode>);
}
