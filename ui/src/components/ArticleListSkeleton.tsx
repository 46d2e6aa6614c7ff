import { useTranslation } from "react-i18next";
import { SkeletonBlock } from "./SkeletonBlock";

const LINE_WIDTHS = ["w-full", "w-11/12", "w-3/4"];

// Three placeholder cards standing in for a list of articles while it loads.
export function ArticleListSkeleton() {
  const { t } = useTranslation();
  return (
    <div role="group" aria-label={t("common.loading_short", "Loading")} className="mt-6 flex flex-col gap-4">
      {[0, 1, 2].map((card) => (
        <div key={card} className="rounded-lg border border-white/10 bg-white/5 p-5">
          <SkeletonBlock className="h-5 w-2/5 rounded" />
          <div className="mt-4 flex flex-col gap-3">
            {LINE_WIDTHS.map((w) => (
              <SkeletonBlock key={w} className={`h-3 rounded ${w}`} />
            ))}
          </div>
        </div>
      ))}
    </div>
  );
}
