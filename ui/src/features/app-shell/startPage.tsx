import { StrictMode, type ReactNode } from "react";
import { createRoot } from "react-dom/client";
import { initTranslations } from "../../i18n";
import { markWhenAway } from "./markWhenAway";

// Prepares the translations, then mounts the page whether that worked or not:
// a page in English beats no page.
export async function startPage(root: HTMLElement, page: ReactNode): Promise<void> {
  markWhenAway(root.ownerDocument);
  try {
    await initTranslations();
  } catch (e) {
    console.error("failed to initialize i18n", e);
  }
  createRoot(root).render(<StrictMode>{page}</StrictMode>);
}
