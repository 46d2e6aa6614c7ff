import { useTranslation } from "react-i18next";
import type { ContentEntry } from "../../bridge";
import { ArticleListSkeleton } from "../../components/ArticleListSkeleton";
import { TAB_BACKGROUND } from "../../components/tabBackground";
import { pickLocalizedContent } from "./pickLocalizedContent";

const CARD = "border border-white/10 bg-white/5 p-5";

export interface ArticleListProps {
  items: ContentEntry[];
  isLoading: boolean;
  error: string | null;
  emptyText: string;
}

// Articles come from a remote service: titles and bodies are shown as plain
// text, with their line breaks and runs of spaces kept.
export function ArticleList({ items, isLoading, error, emptyText }: ArticleListProps) {
  const { t, i18n } = useTranslation();
  const language = i18n.resolvedLanguage || i18n.language || "en";
  let content;
  if (isLoading) {
    content = <ArticleListSkeleton />;
  } else if (error) {
    content = <p className="mt-6 text-sm text-red-400">{t(error, error)}</p>;
  } else if (items.length === 0) {
    content = (
      <div className={`max-w-3xl ${CARD}`}>
        <p className="text-sm text-gray-300">{emptyText}</p>
      </div>
    );
  } else {
    content = (
      <div className="flex flex-col gap-4">
        {items.map((entry) => {
          const block = pickLocalizedContent(entry, language);
          if (!block) return null;
          return (
            <article key={entry.id} className={CARD}>
              <h3 className="text-xl font-semibold whitespace-pre-wrap text-white">{block.title}</h3>
              <p className="mt-3 text-sm leading-7 whitespace-pre-wrap text-gray-300">{block.body}</p>
            </article>
          );
        })}
      </div>
    );
  }
  return <div className={`flex flex-col ${TAB_BACKGROUND}`}>{content}</div>;
}
