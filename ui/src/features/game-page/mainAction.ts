import type { GameInfo } from "../../bridge";

export type MainActionKind = "find" | "update" | "start";

export interface MainAction {
  kind: MainActionKind;
  labelKey: "game.find" | "game.update_client_files" | "game.start";
  disabled: boolean;
}

// What the hero's big button does for a game. Versions are compared as text:
// any installed version other than the latest, even a newer one, is updated.
export function mainActionFor(
  game: Pick<GameInfo, "version" | "latestVersion">,
  isInstalled: boolean,
  isUpdaterServiceAvailable: boolean,
  isUpdating: boolean,
): MainAction {
  if (!isInstalled) return { kind: "find", labelKey: "game.find", disabled: !isUpdaterServiceAvailable };
  const latest = game.latestVersion ?? null;
  const version = game.version ?? null;
  const disabled = isUpdating;
  if (latest !== null && version !== latest) return { kind: "update", labelKey: "game.update_client_files", disabled };
  return { kind: "start", labelKey: "game.start", disabled };
}
