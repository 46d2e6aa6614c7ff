export {
  errorText,
  invoke,
  listenEvent,
  NO_SHELL,
  type BridgeEvent,
  type EventHandler,
  type ShellBridge,
} from "./bridge";
export type { EventName, Events } from "./events";
export type { CommandArgs, CommandName, CommandResult, Commands } from "./commands";
export * from "./types";
export { titleFacts } from "./titles";
export { useEvent } from "./useEvent";
export { beginStartRead, startAnswer, takeStartRead, type StartAnswer } from "./startReads";
