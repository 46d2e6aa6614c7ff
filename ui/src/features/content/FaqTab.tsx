import type { MouseEvent } from "react";
import { useTranslation } from "react-i18next";
import { invoke, type GameInfo } from "../../bridge";
import { communityInviteUrl } from "../../buildSettings";
import { TAB_BACKGROUND } from "../../components/tabBackground";
import { faqKeysFor } from "./faqTable";
import { highlightFaqAnswer } from "./highlightFaqAnswer";

function FaqAnswer({ text }: { text: string }) {
  return (
    <p className="text-sm leading-relaxed whitespace-pre-wrap text-gray-400">
      {highlightFaqAnswer(text).map((piece, i) =>
        piece.code ? (
          <code key={i} className="rounded border border-white/5 bg-black/30 px-1.5 py-0.5 text-gray-200">
            {piece.text}
          </code>
        ) : (
          piece.text
        ),
      )}
    </p>
  );
}

// The invite opens in the system browser, never inside the launcher's window.
function openInBrowser(e: MouseEvent<HTMLAnchorElement>) {
  e.preventDefault();
  invoke("opener:open_url", { url: e.currentTarget.href }).catch((err) =>
    console.error("open community link failed", err),
  );
}

export function FaqTab({ game }: { game: GameInfo }) {
  const { t } = useTranslation();
  const baseKeys = faqKeysFor(game.id);
  return (
    <div className={`overflow-y-auto ${TAB_BACKGROUND}`}>
      <div className="mx-auto max-w-4xl p-4">
        <header className="mb-8">
          <p className="text-xs font-bold tracking-[0.2em] text-cyan-400 uppercase">{t("faq.support_center")}</p>
          <h2 className="mt-2 text-3xl font-extrabold text-white">{t("faq.common_issues")}</h2>
        </header>
        {baseKeys.length === 0 ? (
          <div className="card max-w-3xl border border-white/10 bg-white/5 p-5 text-sm text-gray-300">
            {t("faq.empty", { gameName: game.name })}
          </div>
        ) : (
          <>
            <div className="flex flex-col gap-4">
              {baseKeys.map((base) => (
                <section
                  key={base}
                  className="card rounded-box border border-gray-800 bg-[#121825] p-6 shadow-2xl transition-colors hover:bg-[#161d2b]"
                >
                  <div className="flex flex-col gap-2">
                    <h3 className="text-lg font-bold text-gray-100">{t(`${base}_question`)}</h3>
                    <div className="mt-1 flex items-start gap-2">
                      <span className="badge badge-ghost mt-1 shrink-0 rounded bg-cyan-500/10 px-2 py-0.5 text-[10px] font-black tracking-widest text-cyan-500 uppercase">
                        {t("faq.solution", "Solution")}
                      </span>
                      <FaqAnswer text={t(`${base}_answer`)} />
                    </div>
                  </div>
                </section>
              ))}
            </div>
            <p className="mt-2 text-center text-xs text-gray-500">
              {t("faq.footer_prompt")}{" "}
              <a
                className="link text-cyan-500 hover:text-cyan-400"
                href={communityInviteUrl}
                target="_blank"
                rel="noreferrer"
                onClick={openInBrowser}
              >
                {t("faq.footer_link")}
              </a>
              .
            </p>
          </>
        )}
      </div>
    </div>
  );
}
