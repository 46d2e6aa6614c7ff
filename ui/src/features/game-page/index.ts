export { GamePage } from "./GamePage";
