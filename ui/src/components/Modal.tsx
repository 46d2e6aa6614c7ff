import { lazy, Suspense, useState, type ReactNode } from "react";

export type ModalSize = "sm" | "md" | "lg" | "xl";

export interface ModalProps {
  isOpen: boolean;
  onClose: () => void;
  title: ReactNode;
  children?: ReactNode;
  size?: ModalSize;
  footer?: ReactNode;
}

// The dialog frame and its animation library load on first use, so the first
// paint of the page does not wait for them.
const loadFrame = () => import("./ModalFrame");
const ModalFrame = lazy(loadFrame);

export function preloadModal(): void {
  void loadFrame();
}

export function Modal(props: ModalProps) {
  // Once opened, the frame stays mounted so that it can animate its exit.
  const [used, setUsed] = useState(props.isOpen);
  if (props.isOpen && !used) setUsed(true);
  if (!used) return null;
  return (
    <Suspense fallback={null}>
      <ModalFrame {...props} />
    </Suspense>
  );
}
