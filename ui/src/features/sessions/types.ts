import type { ReactNode } from "react";
import type { GameSession } from "../../bridge";

// What a row of the sessions table shows for one session. `bannerImage` is
// kept for presenters that have one, though no view draws it.
export interface SessionPresentation {
  bannerImage?: string;
  iconImage?: string;
  bannerOverlayText?: string;
}

export interface SessionItem extends GameSession {
  presentation: SessionPresentation;
}

// Each game describes its sessions in its own way; a presenter reads that
// description.
export interface SessionPresenter<Extra = unknown> {
  parseExtraData(extraData: unknown): Extra;
  parseSession(session: GameSession): SessionPresentation;
  renderExtraData(extra: Extra): ReactNode;
}
