import type { GameId, GameInfo, GameSession } from "../../../bridge";
import type { SessionItem, SessionPresenter } from "../types";
import { fallOfCybertronPresenter, warForCybertronPresenter } from "./cybertron";
import { defaultPresenter } from "./defaultPresenter";
import { guitarHero3Presenter } from "./guitarHero3";
import { needForSpeedCarbonPresenter } from "./needForSpeedCarbon";

export { formatModeName } from "./needForSpeedCarbon";

// The titles whose sessions carry data of their own; every other title's
// sessions show the default lines.
const PRESENTERS: Readonly<Partial<Record<GameId, SessionPresenter<unknown>>>> = {
  transformers_fall_of_cybertron: fallOfCybertronPresenter,
  transformers_war_for_cybertron: warForCybertronPresenter,
  guitar_hero_3: guitarHero3Presenter,
  need_for_speed_carbon: needForSpeedCarbonPresenter,
};

export function sessionPresenterFor(gameId: string): SessionPresenter<unknown> {
  return (Object.hasOwn(PRESENTERS, gameId) && PRESENTERS[gameId as GameId]) || defaultPresenter;
}

export function buildSessionItems(
  game: Pick<GameInfo, "id"> | null | undefined,
  sessions: GameSession[],
): SessionItem[] {
  if (!game) return [];
  const presenter = sessionPresenterFor(game.id);
  return sessions.map((session) => ({ ...session, presentation: presenter.parseSession(session) }));
}
