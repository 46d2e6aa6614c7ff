export interface SkeletonBlockProps {
  className?: string;
}

// The brick of every loading placeholder: a dim block with a light band
// sweeping across it.
export function SkeletonBlock({ className = "" }: SkeletonBlockProps) {
  return <span aria-hidden="true" className={`block overflow-hidden bg-white/8 shimmer ${className}`} />;
}
