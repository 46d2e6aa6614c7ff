import { render } from "@testing-library/react";
import i18n from "i18next";
import { beforeAll, describe, expect, it } from "vitest";
import { initI18nLibrary } from "../../../i18n/setup";
import { sessionPresenterFor } from ".";

const shown = (gameId: string, extraData: unknown) => {
  const p = sessionPresenterFor(gameId);
  return render(<>{p.renderExtraData(p.parseExtraData(extraData))}</>).container.textContent;
};

beforeAll(async () => {
  await initI18nLibrary();
  await i18n.changeLanguage("en");
});

describe("renderExtraData", () => {
  it.each([
    [
      "guitar_hero_3",
      { game_mode: 1, difficulty: 3, number_of_songs: 5, host_username: "Axel" },
      "Host: AxelMode: BattleDifficulty: ExpertSongs: 5",
    ],
    ["guitar_hero_3", { game_mode: 7, difficulty: null }, "Host: UnknownMode: 7Difficulty: EasySongs: 0"],
    ["transformers_fall_of_cybertron", { map_name: "Iacon" }, "-"],
    ["transformers_fall_of_cybertron", { start_time: "soon" }, "Started: soon"],
    [
      "need_for_speed_carbon",
      { track: "Fortuna", game_mode: "pursuit_knockout", car_tier: 2 },
      "Track: FortunaMode: Pursuit KnockoutCar tier: 2",
    ],
    ["grid", {}, "-"],
    ["grid", { a: 1, b: { c: true }, d: "x", e: "dropped" }, 'a: 1b: {"c":true}d: x'],
    ["grid", { note: "<img src=x onerror=alert(1)>" }, "note: <img src=x onerror=alert(1)>"],
  ])("%s %j reads %j", (game, extra, text) => {
    expect(shown(game, extra)).toBe(text);
  });

  it("writes the colon as the language does", async () => {
    await i18n.changeLanguage("fr");
    try {
      expect(shown("guitar_hero_3", { host_username: "Axel" })).toMatch(/^Hôte\u00a0: Axel/);
    } finally {
      await i18n.changeLanguage("en");
    }
  });
});
