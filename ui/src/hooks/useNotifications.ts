import { useCallback, useEffect, useRef, useState } from "react";
import { useEvent, type AppNotification, type BridgeEvent } from "../bridge";

export interface NotificationItem {
  id: number;
  level: string;
  message: string;
  // How many times this level and text arrived while the toast was up.
  count: number;
}

export const SUCCESS_TOAST_MS = 4000;

// The toasts on screen at once. Each is bounded in height, so this many stay
// within the lower part of the window whatever their texts.
export const MAX_SHOWN_TOASTS = 3;

// The newest toasts are shown, so the outcome of the latest action is always
// in sight; older ones wait and come back, oldest last, as shown ones close.
export function shownToasts(list: NotificationItem[]): NotificationItem[] {
  return list.slice(-MAX_SHOWN_TOASTS);
}

export interface Notifications {
  notifications: NotificationItem[];
  pushNotification: (level: string, message: string) => void;
  closeNotification: (id: number) => void;
}

export function useNotifications(): Notifications {
  const [notifications, setNotifications] = useState<NotificationItem[]>([]);
  // A counter, not the clock: two toasts pushed at once must not share an id,
  // or closing one would close both.
  const nextId = useRef(1);

  // A text that is already up is not stacked again: its toast counts the
  // repeat and moves to the newest place, keeping its id.
  const pushNotification = useCallback((level: string, message: string) => {
    const id = nextId.current++;
    setNotifications((list) => {
      const same = list.find((n) => n.level === level && n.message === message);
      if (!same) return [...list, { id, level, message, count: 1 }];
      return [...list.filter((n) => n !== same), { ...same, count: same.count + 1 }];
    });
  }, []);

  const closeNotification = useCallback((id: number) => {
    setNotifications((list) => list.filter((n) => n.id !== id));
  }, []);

  useEvent("app_notification", (e: BridgeEvent<Partial<AppNotification> | null>) => {
    const payload = e.payload ?? {};
    pushNotification(payload.level || "info", payload.message || "Notification");
  });

  // Every change of the list restarts the countdown of every success toast
  // on screen; one held back starts its countdown once it is shown.
  useEffect(() => {
    const timers = shownToasts(notifications)
      .filter((n) => n.level === "success")
      .map((n) => setTimeout(() => closeNotification(n.id), SUCCESS_TOAST_MS));
    return () => timers.forEach(clearTimeout);
  }, [notifications, closeNotification]);

  return { notifications, pushNotification, closeNotification };
}
