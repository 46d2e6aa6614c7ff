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
  // Chosen when the dialog first opens and kept: switching from the lazy frame
  // to the loaded one later would mount the open dialog afresh, replaying its
  // entrance and taking the focus from where the user had moved it. Once
  // opened, the frame stays mounted so that it can animate its exit.
  const [Frame, setFrame] = useState<ComponentType<ModalProps> | null>(null);
  if (props.isOpen && !Frame) setFrame(() => loadedFrame ?? LazyFrame);
  if (!Frame) return null;
  return (
    <Suspense fallback={null}>
      <Frame {...props} />
    </Suspense>
  );
}
