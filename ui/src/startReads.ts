import { gameBannerUrl, gameIconUrl, launcherLogo } from "./assets/gameImages";
import { beginStartRead } from "./bridge";

// Starts decoding a picture away from the page's thread, so that the first
// frame does not decode it itself; nothing waits for it.
function decodeAhead(url: string): void {
  if (!url) return;
  const picture = new Image();
  picture.src = url;
  if (typeof picture.decode === "function") picture.decode().catch(() => {});
}

// The reads the page's frame makes at its start, in the order its hooks would
// make them; the game list follows the update service's answer, as in the hook.
// Once the list is known, the pictures of the first view start decoding.
export function beginStartReads(): Promise<unknown> {
  const available = beginStartRead("is_updater_service_available");
  const list = beginStartRead("list_games", available);
  list.then(
    (games) => {
      decodeAhead(launcherLogo);
      for (const game of games) decodeAhead(gameIconUrl(game));
      if (games[0]) decodeAhead(gameBannerUrl(games[0]));
    },
    () => {},
  );
  return Promise.allSettled([
    available,
    beginStartRead("launcher_auth_state"),
    beginStartRead("take_startup_notification"),
    beginStartRead("get_launcher_login_prompt_dismissed"),
    list,
  ]);
}
