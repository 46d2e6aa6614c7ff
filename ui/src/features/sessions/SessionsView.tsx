import { useState } from "react";
import { useTranslation } from "react-i18next";
import { TAB_BACKGROUND } from "../../components/tabBackground";
import type { SessionItem } from "./types";

function ModeIcon({ src, alt }: { src?: string; alt: string }) {
  // The path may name no picture (a type the game added later): show the
  // plain square instead of a broken image.
  const [failed, setFailed] = useState<string | null>(null);
  if (!src || failed === src) {
    return <div className="size-8 shrink-0 rounded bg-white/10" data-testid="mode-icon-placeholder" />;
  }
  return (
    <img
      src={src}
      alt={alt}
      onError={() => setFailed(src)}
      className="size-8 shrink-0 rounded object-cover p-0.5 ring-1 ring-white/10"
    />
  );
}

export interface SessionsViewProps {
  sessionItems: SessionItem[];
  sessionsError: string | null;
}

export function SessionsView({ sessionItems, sessionsError }: SessionsViewProps) {
  const { t } = useTranslation();
  let content;
  if (sessionsError) {
    content = <p className="mt-6 text-sm text-red-400">{t(sessionsError, sessionsError)}</p>;
  } else if (sessionItems.length === 0) {
    content = (
      <div className="max-w-3xl border border-white/10 bg-white/5 p-5">
        <p className="text-sm text-gray-300">{t("sessions.no_active")}</p>
      </div>
    );
  } else {
    const headCell = "px-3 py-2 text-left text-xs font-normal tracking-[0.2em] text-cyan-100/80 uppercase";
    content = (
      <div className="overflow-hidden rounded-lg border border-white/10 bg-white/5">
        <table className="w-full table-fixed text-sm">
          <thead className="bg-white/5">
            <tr>
              <th className={`${headCell} w-3/4`}>{t("sessions.mode")}</th>
              <th className={`${headCell} w-1/4`}>{t("sessions.players")}</th>
            </tr>
          </thead>
          <tbody className="divide-y divide-white/10">
            {sessionItems.map((item) => {
              const text = item.presentation.bannerOverlayText;
              return (
                <tr key={item.id} className="align-top">
                  <td className="px-3 py-2">
                    <div className="flex items-center gap-2">
                      <ModeIcon src={item.presentation.iconImage} alt={text ?? t("sessions.session_mode")} />
                      <span className="truncate font-medium text-white">
                        {text ?? t("sessions.mode_number", { number: item.game_type })}
                      </span>
                    </div>
                  </td>
                  <td className="px-3 py-2 font-semibold text-green-300">
                    {item.players}/{item.max_players}
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      </div>
    );
  }
  return <div className={`flex flex-col ${TAB_BACKGROUND}`}>{content}</div>;
}
