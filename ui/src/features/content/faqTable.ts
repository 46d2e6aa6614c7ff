import type { GameId } from "../../bridge";

// Each base key stands for the translation keys `<base>_question` and
// `<base>_answer`.
const FAQ_KEYS: Readonly<Record<GameId, readonly string[]>> = {
  transformers_fall_of_cybertron: [
    "faq.tfoc.charcrash",
    "faq.tfoc.mapcrash",
    "faq.tfoc.winminimize",
    "faq.tfoc.steamapi",
    "faq.tfoc.saveprogresserror",
    "faq.tfoc.msvcr100",
  ],
  transformers_war_for_cybertron: ["faq.twfc.crash", "faq.twfc.physx", "faq.twfc.dx9", "faq.twfc.mapdlcload"],
  transformers_revenge_of_the_fallen: [],
  guitar_hero_3: [],
  grid: [],
  singularity: [],
  tom_clancys_endwar: [],
  tom_clancys_ghost_recon_future_soldier: [],
  need_for_speed_carbon: [],
};

export function faqKeysFor(gameId: string): readonly string[] {
  return Object.hasOwn(FAQ_KEYS, gameId) ? FAQ_KEYS[gameId as GameId] : [];
}
