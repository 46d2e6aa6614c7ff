export * from "./bridge";
export * from "./types";
export { useEvent } from "./useEvent";
