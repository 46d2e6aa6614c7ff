import { useTranslation } from "react-i18next";
import { useFocusOrigin } from "./focusKeeper";

export interface UpdateBarStatus {
  step: string;
  progress: number | null;
  error?: string | null;
  autoClose: boolean;
}

export interface UpdateProgressBarProps {
  status: UpdateBarStatus | null;
  onClose: () => void;
}

export function UpdateProgressBar({ status, onClose }: UpdateProgressBarProps) {
  const { t } = useTranslation();
  const origin = useFocusOrigin();
  if (!status) return null;
  const error = status.error ? status.error : null;
  const finished = status.step === "Done" && !error;
  const text = error ?? t(`update.step.${status.step}`, status.step);
  const progress = status.progress === null ? null : Math.min(100, Math.max(0, status.progress));

  return (
    <div
      data-testid="update-bar"
      data-step={status.step}
      className="fixed inset-x-0 bottom-0 z-50 border-t border-gray-700 bg-gray-800 px-6 py-4"
      onFocus={(e) => origin.remember(e.relatedTarget, e.currentTarget)}
    >
      <button
        type="button"
        // A click leaves the focus where it was; closed by keyboard, the bar
        // gives the focus back to where it came from before going.
        onMouseDown={(e) => e.preventDefault()}
        onClick={(e) => {
          if (document.activeElement === e.currentTarget) origin.back()?.focus();
          onClose();
        }}
        aria-label={t("common.close")}
        className="absolute top-2 right-3 rounded px-1 text-sm text-gray-300 transition hover:text-white focus-visible:outline-2 focus-visible:outline-white"
      >
        ✕
      </button>
      <div className="mx-auto flex max-w-6xl flex-col gap-2">
        <p className="text-sm text-gray-300" data-testid="update-text" role={error ? "alert" : undefined}>
          {text}
        </p>
        {!finished && progress !== null ? (
          <div
            className="h-2 overflow-hidden rounded bg-gray-700"
            role="progressbar"
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={progress}
          >
            <div className="h-full bg-blue-500 transition-[width] duration-300" style={{ width: `${progress}%` }} />
          </div>
        ) : null}
        {finished && status.autoClose ? (
          <div className="mt-2 h-1 overflow-hidden rounded bg-gray-700" aria-hidden="true">
            <div className="h-full animate-[shrink_3s_linear] bg-green-500" />
          </div>
        ) : null}
      </div>
    </div>
  );
}
