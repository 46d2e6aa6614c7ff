// Addresses of the pictures the page ships in its own origin (ui/public).
// The file names are fixed: records, presenters and the native asset table
// all name them, so renaming one here means renaming the file too.

import type { GameId } from "../bridge";

export interface GameImages {
  banner: string;
  icon: string;
}

// Built-in banner and icon per game id, used when a game's record carries
// no address of its own.
export const gameImages: Readonly<Record<GameId, GameImages>> = {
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
  guitar_hero_3: {
    banner: "/assets/gh3-DqomK8i2.jpg",
    icon: "/assets/gh3-BTN8hDfA.png",
  },
  grid: {
    banner: "/assets/grid-BvMSmHYT.jpg",
    icon: "/assets/grid-C6Lw-ZzL.png",
  },
  singularity: {
    banner: "/assets/singularity-JIf21_R3.jpg",
    icon: "/assets/singularity-DEyKXuLG.png",
  },
  tom_clancys_endwar: {
    banner: "/assets/tom_clancys_endwar-Cri7a5T5.jpg",
    icon: "/assets/tom_clancys_endwar-DPh_dpn5.png",
  },
  tom_clancys_ghost_recon_future_soldier: {
    banner: "/assets/tom_clancys_ghost_recon_future_soldier-Um1FKbYI.png",
    icon: "/assets/tom_clancys_ghost_recon_future_soldier-Bykbocy1.png",
  },
  need_for_speed_carbon: {
    banner: "/assets/nfs_c_header-DFTHjzVg.png",
    icon: "/assets/nfs_c-Bu56TjPR.png",
  },
};

// Own-property lookup, so ids such as "constructor" find nothing.
export function gameImagesFor(gameId: string): GameImages | undefined {
  return Object.hasOwn(gameImages, gameId) ? gameImages[gameId as GameId] : undefined;
}

export const launcherLogo = "/assets/kelvara_logo-B1SoudZc.png";

// --- Session pictures --------------------------------------------------------

export const focSessionFolder = "/sessions/tfcfoc_pc";
export const wfcSessionFolder = "/sessions/tfcwfc_pc";
export const nfscSessionFolder = "/sessions/nfs_c";

// Fall of Cybertron: "<type>.svg". Pictures exist for these types only.
export const focIconTypes: readonly number[] = [1, 2, 4, 5, 7, 8];

export function focModeIcon(type: number): string {
  return `${focSessionFolder}/icons/${type}.svg`;
}

export function focSessionBanner(type: number): string {
  return `${focSessionFolder}/banners/${type}.jpg`;
}

// War for Cybertron shares glyphs between types; a type without an entry
// falls back to "<type>.svg".
export const wfcIconFiles: Readonly<Record<number, string>> = {
  0: "5.svg",
  2: "2.svg",
  3: "1.svg",
  4: "HH.svg",
  5: "5.png",
  6: "5.svg",
  7: "7.png",
  9: "7.svg",
};

// Types whose icon path names an existing picture (1 and 8 through the fallback).
export const wfcIconTypes: readonly number[] = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9];

export function wfcModeIcon(type: number): string {
  const file = Object.hasOwn(wfcIconFiles, type) ? wfcIconFiles[type] : `${type}.svg`;
  return `${wfcSessionFolder}/icons/${file}`;
}

export function wfcSessionBanner(type: number): string {
  return `${wfcSessionFolder}/banners/${type}.jpg`;
}

// Need for Speed: Carbon race types, keyed case-sensitively.
export const nfscRaceIconFiles: Readonly<Record<string, string>> = {
  circuit: "MODE_ICON_CIRCUIT.png",
  sprint: "MODE_ICON_CHECKPOINT.png",
  speedtrap: "MODE_ICON_CHECKPOINT.png",
  knockout: "MODE_ICON_CREW_KNOCKOUT.png",
  pursuit_tag: "MODE_ICON_PURSUIT_KNOCKOUT.png",
  canyon_duel: "MODE_ICON_CANYON.png",
  drift: "MODE_ICON_DRIFT.png",
};

export const nfscFallbackIconFile = "MODE_ICON_ALL.png";

export function nfscModeIcon(raceType: string | undefined): string {
  const file =
    raceType !== undefined && Object.hasOwn(nfscRaceIconFiles, raceType)
      ? nfscRaceIconFiles[raceType]
      : nfscFallbackIconFile;
  return `${nfscSessionFolder}/${file}`;
}

export const nfscSessionBanner = `${nfscSessionFolder}/nfs_c_header.png`;

export const gh3SessionIcon = "/sessions/gh3_pc/icon.png";
export const gh3SessionBanner = "/sessions/gh3_pc/default.jpg";
