import type { GameId as Slug, GameInfo } from "../bridge";
import { gameImagesFor } from "./paths";

export { launcherLogo } from "./paths";

// The page's game ids; each value is the game's slug on the native side.
export const GameId = {
  TransformersFallOfCybertron: "transformers_fall_of_cybertron",
  TransformersWarForCybertron: "transformers_war_for_cybertron",
  TransformersRevengeOfTheFallen: "transformers_revenge_of_the_fallen",
  GuitarHero3: "guitar_hero_3",
  Grid: "grid",
  Singularity: "singularity",
  TomClancysEndwar: "tom_clancys_endwar",
  TomClancysGhostReconFutureSoldier: "tom_clancys_ghost_recon_future_soldier",
  NeedForSpeedCarbon: "need_for_speed_carbon",
} as const satisfies Record<string, Slug>;

const given = (url: string | null | undefined) => (typeof url === "string" && url !== "" ? url : null);

export function gameBannerUrl(game: GameInfo): string {
  return given(game.bannerUrl) ?? gameImagesFor(game.id)?.banner ?? "";
}

export function gameIconUrl(game: GameInfo): string {
  return given(game.logoUrl) ?? gameImagesFor(game.id)?.icon ?? "";
}
