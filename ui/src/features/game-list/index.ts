export { GameSidebar } from "./GameSidebar";
export { useGames } from "./useGames";
