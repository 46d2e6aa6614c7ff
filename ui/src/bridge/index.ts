export * from "./bridge";
export type { CommandArgs, CommandName, CommandResult, Commands } from "./commands";
export * from "./types";
export { useEvent } from "./useEvent";
export { beginStartRead, startAnswer, takeStartRead, type StartAnswer } from "./startReads";
