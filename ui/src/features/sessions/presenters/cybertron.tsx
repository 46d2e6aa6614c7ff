import i18n from "i18next";
import type { GameSession } from "../../../bridge";
import { focModeIcon, focSessionBanner, wfcModeIcon, wfcSessionBanner } from "../../../assets/paths";
import { formatLocalDateTime } from "../../../i18n";
import type { SessionPresenter } from "../types";
import { ExtraDataLines } from "./ExtraDataLines";
import { extraObject, textField } from "./extraData";
import { modeNumber, translate } from "./translate";

export interface CybertronExtraData {
  map_name?: string;
  start_time?: string;
}

interface CybertronTitle {
  modeKeys: Record<number, string>;
  icon: (type: number) => string;
  banner: (type: number) => string;
}

function cybertronPresenter({ modeKeys, icon, banner }: CybertronTitle): SessionPresenter<CybertronExtraData> {
  const parseExtraData = (extraData: unknown): CybertronExtraData => {
    const data = extraObject(extraData);
    return { map_name: textField(data, "map_name"), start_time: textField(data, "start_time") };
  };
  return {
    parseExtraData,
    parseSession(session: GameSession) {
      const type = session.game_type;
      const { map_name } = parseExtraData(session.extra_data);
      const modeKey = Object.hasOwn(modeKeys, type) ? modeKeys[type] : undefined;
      return {
        bannerImage: banner(type),
        iconImage: icon(type),
        bannerOverlayText: map_name ?? (modeKey ? translate(modeKey) : modeNumber(type)),
      };
    },
    renderExtraData(extra: CybertronExtraData) {
      const lines =
        extra?.start_time !== undefined
          ? [{ label: translate("sessions.started"), value: formatLocalDateTime(extra.start_time, i18n.language) }]
          : [];
      return <ExtraDataLines lines={lines} />;
    },
  };
}

export const fallOfCybertronPresenter = cybertronPresenter({
  icon: focModeIcon,
  banner: focSessionBanner,
  modeKeys: {
    1: "sessions.game_type.deathmatch",
    2: "sessions.game_type.team_deathmatch",
    4: "sessions.game_type.code_of_power",
    5: "sessions.game_type.escalation",
    7: "sessions.game_type.conquest",
    8: "sessions.game_type.party",
  },
});

export const warForCybertronPresenter = cybertronPresenter({
  icon: wfcModeIcon,
  banner: wfcSessionBanner,
  modeKeys: {
    0: "sessions.game_type.escalation",
    2: "sessions.game_type.deathmatch",
    3: "sessions.game_type.team_deathmatch",
    4: "sessions.game_type.code_of_power",
    5: "sessions.game_type.power_struggle",
    6: "sessions.game_type.escalation",
    7: "sessions.game_type.countdown_to_extinction",
    9: "sessions.game_type.conquest",
  },
});
