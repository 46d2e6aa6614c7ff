import { useEffect } from "react";
import { invoke } from "../bridge";

// The native side hands out the notice of its start once per process, so a
// reload of the page finds none.
export function useStartupNotification(push: (level: string, message: string) => void): void {
  useEffect(() => {
    invoke("take_startup_notification")
      .then((notice) => {
        if (notice && notice.message) push(notice.level || "error", notice.message);
      })
      .catch((e) => console.error("take_startup_notification failed", e));
  }, [push]);
}
