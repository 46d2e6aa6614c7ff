import { useCallback, useEffect, useRef, useState } from "react";
import { useEvent, type BridgeEvent, type UpdateProgress } from "../bridge";

export interface UpdateStatus {
  gameId: string;
  step: string;
  progress: number | null;
  error: string | null;
  completedAt?: number;
  autoClose: boolean;
}

export const UPDATE_DONE_CLOSE_MS = 3000;

export interface UpdateProgressState {
  updateStatus: UpdateStatus | null;
  clearUpdateStatus: () => void;
}

const doneWithoutError = (p: UpdateProgress) => p.step === "Done" && !p.error;

export function useUpdateProgress(refreshGames: () => void): UpdateProgressState {
  const [updateStatus, setUpdateStatus] = useState<UpdateStatus | null>(null);
  // The accepted status as the events see it, ahead of the next render.
  const current = useRef<UpdateStatus | null>(null);
  const refresh = useRef(refreshGames);
  useEffect(() => {
    refresh.current = refreshGames;
  });

  const set = useCallback((status: UpdateStatus | null) => {
    current.current = status;
    setUpdateStatus(status);
  }, []);

  const clearUpdateStatus = useCallback(() => set(null), [set]);

  useEvent("update_progress", ({ payload }: BridgeEvent<UpdateProgress | null>) => {
    if (!payload || typeof payload !== "object") return;
    if (current.current?.step === "Done") {
      // The finished bar stays as it is, but another game's finished update
      // still has to show in the list.
      if (doneWithoutError(payload)) refresh.current();
      return;
    }
    const done = payload.step === "Done";
    const error = payload.error ?? null;
    set({
      gameId: payload.game_id,
      step: payload.step,
      progress: payload.progress ?? null,
      error,
      ...(done ? { completedAt: Date.now() } : {}),
      autoClose: done && error === null,
    });
    if (doneWithoutError(payload)) refresh.current();
  });

  useEffect(() => {
    if (!updateStatus?.autoClose || updateStatus.completedAt === undefined) return;
    const timer = setTimeout(() => set(null), UPDATE_DONE_CLOSE_MS);
    return () => clearTimeout(timer);
  }, [updateStatus, set]);

  return { updateStatus, clearUpdateStatus };
}
