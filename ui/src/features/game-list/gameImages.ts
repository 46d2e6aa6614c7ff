import type { GameInfo } from "../../bridge";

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
} as const;

export type KnownGameId = (typeof GameId)[keyof typeof GameId];

export interface GameImages {
  banner: string;
  icon: string;
}

export const gameImages: Record<KnownGameId, GameImages> = {
  transformers_fall_of_cybertron: {
    banner: "/assets/foc-EMUPK4Ds.jpg",
    icon: "/assets/transformers_foc-wejvMMCx.png",
  },
  transformers_war_for_cybertron: {
    banner: "/assets/wfc-D0riwMc-.jpg",
    icon: "/assets/transformers_wfc-OkOH5Urm.png",
  },
  transformers_revenge_of_the_fallen: {
    banner: "/assets/rotf-E13AVqJm.jpg",
    icon: "/assets/rotf-CUdDQq55.png",
  },
  guitar_hero_3: { banner: "/assets/gh3-DqomK8i2.jpg", icon: "/assets/gh3-BTN8hDfA.png" },
  grid: { banner: "/assets/grid-BvMSmHYT.jpg", icon: "/assets/grid-C6Lw-ZzL.png" },
  singularity: { banner: "/assets/singularity-JIf21_R3.jpg", icon: "/assets/singularity-DEyKXuLG.png" },
  tom_clancys_endwar: {
    banner: "/assets/tom_clancys_endwar-Cri7a5T5.jpg",
    icon: "/assets/tom_clancys_endwar-DPh_dpn5.png",
  },
  tom_clancys_ghost_recon_future_soldier: {
    banner: "/assets/tom_clancys_ghost_recon_future_soldier-Um1FKbYI.png",
    icon: "/assets/tom_clancys_ghost_recon_future_soldier-Bykbocy1.png",
  },
  need_for_speed_carbon: { banner: "/assets/nfs_c_header-DFTHjzVg.png", icon: "/assets/nfs_c-Bu56TjPR.png" },
};

export const launcherLogo = "/assets/kelvara_logo-B1SoudZc.png";

const builtIn = (id: string): GameImages | undefined => gameImages[id as KnownGameId];
const given = (url: string | null | undefined) => (typeof url === "string" && url !== "" ? url : null);

export function gameBannerUrl(game: GameInfo): string {
  return given(game.bannerUrl) ?? builtIn(game.id)?.banner ?? "";
}

export function gameIconUrl(game: GameInfo): string {
  return given(game.logoUrl) ?? builtIn(game.id)?.icon ?? "";
}
