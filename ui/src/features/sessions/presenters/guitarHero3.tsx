import { gh3SessionBanner, gh3SessionIcon } from "../../../assets/paths";
import type { SessionPresenter } from "../types";
import { ExtraDataLines } from "./ExtraDataLines";
import { extraObject } from "./extraData";
import { translate } from "./translate";

export interface GuitarHero3ExtraData {
  difficulty: number;
  game_mode: number;
  number_of_songs: number;
  host_username: string;
}

const MODE_KEYS = [
  "sessions.gh3.mode.coop",
  "sessions.gh3.mode.battle",
  "sessions.gh3.mode.pro_face_off",
  "sessions.gh3.mode.face_off",
];
const DIFFICULTY_KEYS = [
  "sessions.difficulty.easy",
  "sessions.difficulty.medium",
  "sessions.difficulty.hard",
  "sessions.difficulty.expert",
];

const toNumber = (value: unknown): number => (value === undefined || value === null ? 0 : Number(value));

const named = (keys: string[], index: number): string =>
  Number.isInteger(index) && index >= 0 && index < keys.length ? translate(keys[index]) : String(index);

export const guitarHero3Presenter: SessionPresenter<GuitarHero3ExtraData> = {
  parseExtraData(extraData) {
    const data = extraObject(extraData);
    return {
      difficulty: toNumber(data.difficulty),
      game_mode: toNumber(data.game_mode),
      number_of_songs: toNumber(data.number_of_songs),
      host_username:
        data.host_username === undefined || data.host_username === null
          ? translate("sessions.unknown")
          : String(data.host_username),
    };
  },
  // Every session of the game looks the same: the title's own picture and name.
  parseSession() {
    return {
      bannerImage: gh3SessionBanner,
      iconImage: gh3SessionIcon,
      bannerOverlayText: "Guitar Hero III",
    };
  },
  renderExtraData(extra) {
    return (
      <ExtraDataLines
        lines={[
          { label: translate("sessions.host"), value: extra.host_username },
          { label: translate("sessions.mode"), value: named(MODE_KEYS, extra.game_mode) },
          { label: translate("sessions.difficulty"), value: named(DIFFICULTY_KEYS, extra.difficulty) },
          { label: translate("sessions.songs"), value: String(extra.number_of_songs) },
        ]}
      />
    );
  },
};
