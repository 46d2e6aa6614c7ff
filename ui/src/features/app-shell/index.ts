export { startPage } from "./startPage";
