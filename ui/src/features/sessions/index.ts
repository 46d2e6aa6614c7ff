export { buildSessionItems, formatModeName, sessionPresenterFor } from "./presenters";
export { SessionsProvider, SessionsTab } from "./SessionsTab";
export { SessionsView } from "./SessionsView";
export type { SessionItem, SessionPresentation, SessionPresenter } from "./types";
export { useGameSessions } from "./useGameSessions";
