import type { ContentEntry } from "../../bridge";

// Help articles built into the page, per game. None are written yet.
const HELP_ENTRIES: Record<string, ContentEntry[]> = {};

const NO_ENTRIES: ContentEntry[] = [];

export function helpEntriesFor(gameId: string | null | undefined): ContentEntry[] {
  return gameId && Object.hasOwn(HELP_ENTRIES, gameId) ? HELP_ENTRIES[gameId] : NO_ENTRIES;
}
