export { GameActionsProvider, type GameActions } from "./GameActionsContext";
export { GamePage } from "./GamePage";
