import type { GameInfo } from "../bridge";

// A listed game as `list_games` answers it, not installed unless told.
export function gameInfo(id: string, fields: Partial<GameInfo> = {}): GameInfo {
  return {
    id,
    name: id,
    bannerUrl: null,
    logoUrl: null,
    localPath: null,
    version: null,
    latestVersion: null,
    installed: false,
    favorite: false,
    ...fields,
  };
}
