import type { GameId, GameInfo } from "../bridge";

// A game record as `list_games` answers it, not installed unless told.
export function gameInfo(id: GameId, name: string, over: Partial<GameInfo> = {}): GameInfo {
  return {
    id,
    name,
    bannerUrl: null,
    logoUrl: null,
    localPath: null,
    version: null,
    latestVersion: null,
    installed: false,
    favorite: false,
    ...over,
  };
}

export const grid = (over: Partial<GameInfo> = {}) => gameInfo("grid", "GRID", over);
export const gh3 = (over: Partial<GameInfo> = {}) => gameInfo("guitar_hero_3", "Guitar Hero III", over);
export const foc = (over: Partial<GameInfo> = {}) =>
  gameInfo("transformers_fall_of_cybertron", "Transformers: Fall of Cybertron", over);
export const wfc = (over: Partial<GameInfo> = {}) =>
  gameInfo("transformers_war_for_cybertron", "Transformers: War for Cybertron", over);
