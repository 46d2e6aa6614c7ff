import { useCallback, useRef, useState } from "react";

// Runs one action at a time: a press while an action is still running is
// dropped. The ref closes the gap before the busy flag has been rendered, so
// even two presses in the same tick send one command.
export function useBusy(): [boolean, (action: () => Promise<unknown>) => Promise<void>] {
  const running = useRef(false);
  const [busy, setBusy] = useState(false);
  const run = useCallback(async (action: () => Promise<unknown>) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    try {
      await action();
    } finally {
      running.current = false;
      setBusy(false);
    }
  }, []);
  return [busy, run];
}
