import type { GameInfo } from "../bridge";
import { gameImagesFor } from "./paths";

export { launcherLogo } from "./paths";

const given = (url: string | null | undefined) => (typeof url === "string" && url !== "" ? url : null);

export function gameBannerUrl(game: GameInfo): string {
  return given(game.bannerUrl) ?? gameImagesFor(game.id)?.banner ?? "";
}

export function gameIconUrl(game: GameInfo): string {
  return given(game.logoUrl) ?? gameImagesFor(game.id)?.icon ?? "";
}
