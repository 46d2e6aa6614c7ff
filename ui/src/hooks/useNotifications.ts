import { useCallback, useEffect, useRef, useState } from "react";
import { useEvent, type AppNotification, type BridgeEvent } from "../bridge";

export interface NotificationItem {
  id: number;
  level: string;
  message: string;
}

export const SUCCESS_TOAST_MS = 4000;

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

  const pushNotification = useCallback((level: string, message: string) => {
    const id = nextId.current++;
    setNotifications((list) => [...list, { id, level, message }]);
  }, []);

  const closeNotification = useCallback((id: number) => {
    setNotifications((list) => list.filter((n) => n.id !== id));
  }, []);

  useEvent("app_notification", (e: BridgeEvent<Partial<AppNotification> | null>) => {
    const payload = e.payload ?? {};
    pushNotification(payload.level || "info", payload.message || "Notification");
  });

  // Every change of the list restarts the countdown of every success toast.
  useEffect(() => {
    const timers = notifications
      .filter((n) => n.level === "success")
      .map((n) => setTimeout(() => closeNotification(n.id), SUCCESS_TOAST_MS));
    return () => timers.forEach(clearTimeout);
  }, [notifications, closeNotification]);

  return { notifications, pushNotification, closeNotification };
}
