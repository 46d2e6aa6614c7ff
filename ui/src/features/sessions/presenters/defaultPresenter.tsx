import type { SessionPresenter } from "../types";
import { ExtraDataLines } from "./ExtraDataLines";
import { extraObject } from "./extraData";
import { modeNumber } from "./translate";

const asText = (value: unknown): string => {
  if (value !== null && typeof value === "object") {
    try {
      return JSON.stringify(value);
    } catch {
      return String(value);
    }
  }
  return String(value);
};

// Games without a presenter of their own: the mode number, no pictures.
export const defaultPresenter: SessionPresenter<unknown> = {
  parseExtraData: (extraData) => extraData,
  parseSession: (session) => ({ bannerOverlayText: modeNumber(session.game_type) }),
  renderExtraData(extra) {
    const lines = Object.entries(extraObject(extra))
      .slice(0, 3)
      .map(([key, value]) => ({ label: key, value: asText(value) }));
    return <ExtraDataLines lines={lines} />;
  },
};
