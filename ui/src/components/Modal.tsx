import { lazy, Suspense, useState, type ComponentType, type ReactNode } from "react";

export type ModalSize = "sm" | "md" | "lg" | "xl";

export interface ModalProps {
  isOpen: boolean;
  onClose: () => void;
  title: ReactNode;
  children?: ReactNode;
  size?: ModalSize;
  footer?: ReactNode;
}

// The dialog frame and its animation library load apart, so the first paint
// of the page does not wait for them. Once loaded the frame is used directly:
// a dialog open in the first render then shows in the first frame, where a
// lazy component would hold it back for one more render.
let loadedFrame: ComponentType<ModalProps> | null = null;
const loadFrame = () =>
  import("./ModalFrame").then((module) => {
    loadedFrame = module.default;
    return module;
  });
const LazyFrame = lazy(loadFrame);

export function preloadModal(): Promise<unknown> {
  return loadFrame();
}

export function Modal(props: ModalProps) {
  // Once opened, the frame stays mounted so that it can animate its exit.
  const [used, setUsed] = useState(props.isOpen);
  if (props.isOpen && !used) setUsed(true);
  if (!used) return null;
  const Frame = loadedFrame;
  if (Frame) return <Frame {...props} />;
  return (
    <Suspense fallback={null}>
      <LazyFrame {...props} />
    </Suspense>
  );
}
