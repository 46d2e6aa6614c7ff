import { useEffect, useRef } from "react";
import { listenEvent, type EventHandler } from "./bridge";
import type { EventName, Events } from "./events";

// Subscribes to a native event while the calling component is mounted. The
// handler may change between renders without resubscribing.
export function useEvent<E extends EventName>(event: E, handler: EventHandler<Events[E]>): void {
  const latest = useRef(handler);
  useEffect(() => {
    latest.current = handler;
  });
  useEffect(() => {
    let unlisten: (() => void) | undefined;
    let gone = false;
    listenEvent(event, (e) => latest.current(e))
      .then((off) => {
        // Subscribing is asynchronous: a component that unmounted meanwhile
        // removes the subscription as soon as it exists.
        if (gone) off();
        else unlisten = off;
      })
      .catch((e) => console.error(`listen ${event} failed`, e));
    return () => {
      gone = true;
      unlisten?.();
    };
  }, [event]);
}
