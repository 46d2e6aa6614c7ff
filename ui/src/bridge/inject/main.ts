import { installBridge } from "./install";

installBridge(window as unknown as Parameters<typeof installBridge>[0]);
