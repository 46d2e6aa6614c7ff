import { useState, type ReactNode } from "react";
import { Modal, type ModalSize } from "../../components/Modal";
import { useBusy } from "../../hooks/useBusy";

export interface DialogAction {
  text: string;
  className: string;
  onPress: () => Promise<void>;
  // The action that takes the focus when the dialog opens, so Enter presses it.
  autoFocus?: boolean;
}

export interface InstallDialogProps<P> {
  pending: P | null;
  size: ModalSize;
  title: string;
  closeText: string;
  // The close button takes the focus instead, where going on is the risky choice.
  focusClose?: boolean;
  onClose: () => void;
  actions: DialogAction[];
  children: (shown: P) => ReactNode;
}

const FOCUS = "focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-cyan-300";
const BUTTON = `rounded-lg px-4 py-2 disabled:cursor-wait disabled:opacity-60 ${FOCUS}`;

// A dialog about one pending install, open while there is one. Its actions
// share one busy state: while one runs, no button sends another command.
export function InstallDialog<P>(props: InstallDialogProps<P>) {
  const { pending, size, title, closeText, focusClose, onClose, actions, children } = props;
  const [busy, run] = useBusy();
  // The last request stays on screen while the closing dialog fades out.
  const [shown, setShown] = useState(pending);
  if (pending !== null && pending !== shown) setShown(pending);
  return (
    <Modal
      isOpen={pending !== null}
      onClose={onClose}
      size={size}
      title={title}
      footer={
        <div className="flex flex-wrap justify-end gap-3">
          <button
            type="button"
            onClick={onClose}
            autoFocus={focusClose}
            className={`${BUTTON} border border-gray-500 text-gray-200 hover:bg-white/5`}
          >
            {closeText}
          </button>
          {actions.map((a) => (
            <button
              key={a.text}
              type="button"
              disabled={busy}
              onClick={() => void run(a.onPress)}
              autoFocus={a.autoFocus}
              className={`${BUTTON} ${a.className}`}
            >
              {a.text}
            </button>
          ))}
        </div>
      }
    >
      {shown !== null ? children(shown) : null}
    </Modal>
  );
}
