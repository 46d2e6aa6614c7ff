import { ArticleListSkeleton } from "../../components/ArticleListSkeleton";
import { SkeletonBlock } from "../../components/SkeletonBlock";

// Stands in for the game view while the list loads and no game is selected.
export function GamePageSkeleton() {
  return (
    <div data-testid="game-page-skeleton" className="flex min-h-full flex-col">
      <div className="relative h-45 overflow-hidden bg-gray-950">
        <SkeletonBlock className="absolute inset-0" />
        <div className="absolute inset-0 bg-linear-to-r from-black/90 via-black/65 to-black/20" />
        <div className="absolute bottom-0 left-0 w-full max-w-[min(90%,42rem)] p-3">
          <div className="flex gap-3 rounded-xl border border-white/10 bg-black/35 p-3 shadow-lg backdrop-blur">
            <SkeletonBlock className="size-16 shrink-0 rounded-lg" />
            <div className="flex min-w-0 flex-1 flex-col gap-2">
              <SkeletonBlock className="h-4 w-56 max-w-full rounded" />
              <SkeletonBlock className="h-7 w-80 max-w-full rounded" />
              <SkeletonBlock className="h-3 w-64 max-w-full rounded" />
            </div>
          </div>
          <SkeletonBlock className="mt-3 h-12 w-32 rounded-lg" />
        </div>
      </div>
      <div className="grid grid-cols-4 border-b border-white/10 bg-black/40">
        {[0, 1, 2, 3].map((col) => (
          <div key={col} className="flex justify-center p-4">
            <SkeletonBlock className="h-4 w-24 rounded" />
          </div>
        ))}
      </div>
      <div className="flex-1 bg-gray-950/88 p-6 md:p-8">
        <ArticleListSkeleton />
      </div>
    </div>
  );
}
