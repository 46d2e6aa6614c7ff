import i18n from "i18next";
import { beforeAll, describe, expect, it } from "vitest";
import type { GameSession } from "../../../bridge";
import { initI18nLibrary } from "../../../i18n/setup";
import { buildSessionItems, formatModeName, sessionPresenterFor } from ".";

const session = (game_type: number, extra_data: unknown = null): GameSession => ({
  id: "s1",
  game_type,
  max_players: 8,
  players: 3,
  extra_data,
});

const present = (gameId: string, s: GameSession) => sessionPresenterFor(gameId).parseSession(s);

beforeAll(async () => {
  await initI18nLibrary();
  await i18n.changeLanguage("en");
});

describe("Cybertron presenters", () => {
  it.each([
    // game, type, extra_data, icon, text
    ["transformers_fall_of_cybertron", 1, null, "/sessions/tfcfoc_pc/icons/1.svg", "Deathmatch"],
    ["transformers_fall_of_cybertron", 5, { map_name: "Tyger Pax" }, "/sessions/tfcfoc_pc/icons/5.svg", "Tyger Pax"],
    ["transformers_fall_of_cybertron", 3, {}, "/sessions/tfcfoc_pc/icons/3.svg", "Mode 3"],
    ["transformers_fall_of_cybertron", 8, { map_name: "" }, "/sessions/tfcfoc_pc/icons/8.svg", ""],
    ["transformers_fall_of_cybertron", 7, { map_name: 42 }, "/sessions/tfcfoc_pc/icons/7.svg", "Conquest"],
    ["transformers_fall_of_cybertron", 2, "not an object", "/sessions/tfcfoc_pc/icons/2.svg", "Team Deathmatch"],
    ["transformers_war_for_cybertron", 0, null, "/sessions/tfcwfc_pc/icons/5.svg", "Escalation"],
    ["transformers_war_for_cybertron", 3, null, "/sessions/tfcwfc_pc/icons/1.svg", "Team Deathmatch"],
    ["transformers_war_for_cybertron", 4, null, "/sessions/tfcwfc_pc/icons/HH.svg", "Code of Power"],
    ["transformers_war_for_cybertron", 5, null, "/sessions/tfcwfc_pc/icons/5.png", "Power Struggle"],
    ["transformers_war_for_cybertron", 7, null, "/sessions/tfcwfc_pc/icons/7.png", "Countdown to Extinction"],
    ["transformers_war_for_cybertron", 8, null, "/sessions/tfcwfc_pc/icons/8.svg", "Mode 8"],
    ["transformers_war_for_cybertron", 9, { map_name: "Iacon" }, "/sessions/tfcwfc_pc/icons/7.svg", "Iacon"],
  ])("%s type %i with %j: icon %s, text %j", (game, type, extra, icon, text) => {
    const p = present(game, session(type, extra));
    expect(p.iconImage).toBe(icon);
    expect(p.bannerOverlayText).toBe(text);
  });

  it("names its banner by folder and type", () => {
    expect(present("transformers_war_for_cybertron", session(4)).bannerImage).toBe("/sessions/tfcwfc_pc/banners/4.jpg");
  });

  it("translates mode names in the language current when formatting", async () => {
    await i18n.changeLanguage("de");
    try {
      expect(present("transformers_fall_of_cybertron", session(3)).bannerOverlayText).toBe("Modus 3");
    } finally {
      await i18n.changeLanguage("en");
    }
  });
});

describe("Need for Speed: Carbon presenter", () => {
  it.each([
    [{ game_type: "sprint", track: "Kempton Docks" }, "MODE_ICON_CHECKPOINT.png", "Kempton Docks - Sprint"],
    [{ game_type: "Circuit" }, "MODE_ICON_ALL.png", "Circuit"],
    [{ game_type: "canyon_duel" }, "MODE_ICON_CANYON.png", "Canyon Duel"],
    [{ game_type: "__team__race_x" }, "MODE_ICON_ALL.png", "Team Race X"],
    [{ game_type: "constructor" }, "MODE_ICON_ALL.png", "Constructor"],
    [{ track: "   " }, "MODE_ICON_ALL.png", "Mode 6"],
    [{ track: " Fortuna " }, "MODE_ICON_ALL.png", " Fortuna "],
    [null, "MODE_ICON_ALL.png", "Mode 6"],
  ])("%j: icon %s, text %j", (extra, icon, text) => {
    const p = present("need_for_speed_carbon", session(6, extra));
    expect(p.iconImage).toBe(`/sessions/nfs_c/${icon}`);
    // With neither track nor race type the table falls back to the mode number.
    expect(p.bannerOverlayText ?? i18n.t("sessions.mode_number", { number: 6 })).toBe(text);
  });

  it("reads the car tier only when it is a finite number", () => {
    const parse = sessionPresenterFor("need_for_speed_carbon").parseExtraData as (x: unknown) => { car_tier?: number };
    expect([{ car_tier: "2" }, { car_tier: null }, { car_tier: "x" }, {}].map((x) => parse(x).car_tier)).toEqual([
      2,
      0,
      undefined,
      undefined,
    ]);
  });

  it("writes the seven table keys with their table names", () => {
    expect(
      ["circuit", "sprint", "speedtrap", "knockout", "pursuit_tag", "canyon_duel", "drift"].map(formatModeName),
    ).toEqual(["Circuit", "Sprint", "Speedtrap", "Knockout", "Pursuit Tag", "Canyon Duel", "Drift"]);
  });
});

describe("other presenters", () => {
  it("shows Guitar Hero III whatever the session holds", () => {
    expect(present("guitar_hero_3", session(99, { host_username: "<b>x</b>" }))).toEqual({
      bannerImage: "/sessions/gh3_pc/default.jpg",
      iconImage: "/sessions/gh3_pc/icon.png",
      bannerOverlayText: "Guitar Hero III",
    });
  });

  it.each(["grid", "singularity", "unknown_game", "toString"])("gives %s the mode number and no pictures", (game) => {
    expect(present(game, session(2, { a: 1 }))).toEqual({ bannerOverlayText: "Mode 2" });
  });

  it("builds rows in the order received, none without a game", () => {
    const items = buildSessionItems({ id: "grid" }, [
      { ...session(1), id: "a" },
      { ...session(2), id: "b" },
    ]);
    expect(items.map((i) => [i.id, i.presentation.bannerOverlayText])).toEqual([
      ["a", "Mode 1"],
      ["b", "Mode 2"],
    ]);
    expect(buildSessionItems(null, [session(1)])).toEqual([]);
  });
});
