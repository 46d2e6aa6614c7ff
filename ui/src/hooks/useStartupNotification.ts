import { useEffect, useLayoutEffect, useRef } from "react";
import { startAnswer, takeStartRead, type AppNotification } from "../bridge";

type Push = (level: string, message: string) => void;

const show = (push: Push, notice: Partial<AppNotification> | null) => {
  if (notice && notice.message) push(notice.level || "error", notice.message);
};

// The native side hands out the notice of its start once per process, so a
// reload of the page finds none. A notice read before the first render is
// shown in the first frame; otherwise it is read with the other start work.
export function useStartupNotification(push: Push): void {
  const taken = useRef(false);
  useLayoutEffect(() => {
    const answered = startAnswer("take_startup_notification");
    if (!answered?.ok) return;
    taken.current = true;
    void takeStartRead("take_startup_notification");
    show(push, answered.value);
  }, [push]);
  useEffect(() => {
    if (taken.current) return;
    takeStartRead("take_startup_notification")
      .then((notice) => show(push, notice))
      .catch((e) => console.error("take_startup_notification failed", e));
  }, [push]);
}
