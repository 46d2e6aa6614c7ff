import { nfscModeIcon, nfscSessionBanner } from "../../../assets/paths";
import type { SessionPresenter } from "../types";
import { ExtraDataLines } from "./ExtraDataLines";
import { extraObject } from "./extraData";

export interface NeedForSpeedCarbonExtraData {
  game_type?: string;
  track?: string;
  game_mode?: string;
  car_tier?: number;
}

// Race types by their exact key: the game's own English names.
const RACE_NAMES: Record<string, string> = {
  circuit: "Circuit",
  sprint: "Sprint",
  speedtrap: "Speedtrap",
  knockout: "Knockout",
  pursuit_tag: "Pursuit Tag",
  canyon_duel: "Canyon Duel",
  drift: "Drift",
};

// A text that is blank once trimmed counts as missing; a kept one stays as sent.
function presentText(data: Record<string, unknown>, key: string): string | undefined {
  const value = data[key];
  return typeof value === "string" && value.trim() !== "" ? value : undefined;
}

function finiteNumber(data: Record<string, unknown>, key: string): number | undefined {
  if (!(key in data) || data[key] === undefined) return undefined;
  const n = Number(data[key]);
  return Number.isFinite(n) ? n : undefined;
}

export function formatModeName(key: string | undefined): string | undefined {
  if (key === undefined) return undefined;
  if (Object.hasOwn(RACE_NAMES, key)) return RACE_NAMES[key];
  return key
    .split("_")
    .filter((piece) => piece !== "")
    .map((piece) => piece.charAt(0).toUpperCase() + piece.slice(1))
    .join(" ");
}

function parseExtraData(extraData: unknown): NeedForSpeedCarbonExtraData {
  const data = extraObject(extraData);
  return {
    game_type: presentText(data, "game_type"),
    track: presentText(data, "track"),
    game_mode: presentText(data, "game_mode"),
    car_tier: finiteNumber(data, "car_tier"),
  };
}

export const needForSpeedCarbonPresenter: SessionPresenter<NeedForSpeedCarbonExtraData> = {
  parseExtraData,
  parseSession(session) {
    const extra = parseExtraData(session.extra_data);
    const parts = [extra.track, formatModeName(extra.game_type)].filter((p): p is string => p !== undefined);
    return {
      bannerImage: nfscSessionBanner,
      iconImage: nfscModeIcon(extra.game_type),
      ...(parts.length > 0 ? { bannerOverlayText: parts.join(" - ") } : {}),
    };
  },
  renderExtraData(extra) {
    const lines = [
      { label: "Track", value: extra.track },
      { label: "Race type", value: formatModeName(extra.game_type) },
      { label: "Mode", value: formatModeName(extra.game_mode) },
      { label: "Car tier", value: extra.car_tier === undefined ? undefined : String(extra.car_tier) },
    ].filter((line) => line.value !== undefined);
    return <ExtraDataLines lines={lines} />;
  },
};
