// The brick of every loading placeholder: a shimmering block sized by the
// caller.
export function SkeletonBlock({ className = "" }: { className?: string }) {
  return <span aria-hidden="true" className={`shimmer block overflow-hidden bg-white/8 ${className}`} />;
}
