import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { renderWithProviders } from "../test-utils";
import { Modal } from "./Modal";

function Two({ onCloseA, onCloseB }: { onCloseA: () => void; onCloseB: () => void }) {
  const [a, setA] = useState(true);
  const [b, setB] = useState(false);
  return (
    <>
      <button onClick={() => setB(true)}>open second</button>
      <Modal isOpen={a} onClose={() => (onCloseA(), setA(false))} title="First">
        first body
      </Modal>
      <Modal isOpen={b} onClose={() => (onCloseB(), setB(false))} title="Second">
        second body
      </Modal>
    </>
  );
}

describe("Modal", () => {
  it("shows the title, the body, the footer and a labelled close button", async () => {
    const onClose = vi.fn();
    await renderWithProviders(
      <Modal isOpen onClose={onClose} title="Settings" footer={<span>the footer</span>}>
        <p>the body</p>
      </Modal>,
    );
    const dialog = await screen.findByRole("dialog", { name: "Settings" });
    expect(dialog).toHaveTextContent("the body");
    expect(dialog).toHaveTextContent("the footer");
    await userEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("closes on a backdrop click but not on a click inside the panel", async () => {
    const onClose = vi.fn();
    await renderWithProviders(
      <Modal isOpen onClose={onClose} title="T">
        <p>inside</p>
      </Modal>,
    );
    await userEvent.click(await screen.findByText("inside"));
    expect(onClose).not.toHaveBeenCalled();
    await userEvent.click(screen.getByTestId("modal-backdrop"));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("calls onClose on every Escape while open, and not once closed", async () => {
    const onClose = vi.fn();
    const { rerender } = await renderWithProviders(<Modal isOpen onClose={onClose} title="T" />);
    await screen.findByRole("dialog");
    fireEvent.keyDown(window, { key: "Escape" });
    fireEvent.keyDown(window, { key: "Escape" });
    fireEvent.keyDown(window, { key: "Enter" });
    expect(onClose).toHaveBeenCalledTimes(2);
    rerender(<Modal isOpen={false} onClose={onClose} title="T" />);
    await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
    fireEvent.keyDown(window, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it("closes only the topmost of two open dialogs with one Escape", async () => {
    const onCloseA = vi.fn();
    const onCloseB = vi.fn();
    await renderWithProviders(<Two onCloseA={onCloseA} onCloseB={onCloseB} />);
    await screen.findByRole("dialog", { name: "First" });
    await userEvent.click(screen.getByText("open second"));
    await screen.findByRole("dialog", { name: "Second" });

    await act(async () => {
      fireEvent.keyDown(window, { key: "Escape" });
    });
    expect(onCloseB).toHaveBeenCalledTimes(1);
    expect(onCloseA).not.toHaveBeenCalled();
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "Second" })).not.toBeInTheDocument());

    await act(async () => {
      fireEvent.keyDown(window, { key: "Escape" });
    });
    expect(onCloseA).toHaveBeenCalledTimes(1);
  });

  it("sends the focus into the dialog beneath when the top one's opener is out of reach", async () => {
    await renderWithProviders(<Two onCloseA={() => {}} onCloseB={() => {}} />);
    const first = await screen.findByRole("dialog", { name: "First" });
    // The test library ignores `inert`: this stands for a second dialog opened
    // from outside the first, as a native event can.
    await userEvent.click(screen.getByText("open second"));
    await screen.findByRole("dialog", { name: "Second" });
    await userEvent.keyboard("{Escape}");
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "Second" })).not.toBeInTheDocument());
    expect(document.activeElement).toBe(within(first).getByRole("button", { name: "Close" }));
    await userEvent.keyboard("{Escape}");
    await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
    expect(document.activeElement).toBe(screen.getByText("open second"));
  });

  it("keeps a dialog opened before its frame had loaded mounted, with its focus, through later renders", async () => {
    // A fresh module whose frame is not loaded yet, as at a slow start.
    vi.resetModules();
    const { Modal: FreshModal } = await import("./Modal");
    let rerender = () => {};
    function Page() {
      const [count, setCount] = useState(1);
      rerender = () => setCount((n) => n + 1);
      return (
        <FreshModal isOpen onClose={() => {}} title={`Dialog ${count}`}>
          <button>inside</button>
        </FreshModal>
      );
    }
    await renderWithProviders(<Page />);
    // The fresh frame module and its animation library load first.
    const inside = await screen.findByRole("button", { name: "inside" }, { timeout: 10_000 });
    inside.focus();
    act(() => rerender());
    await screen.findByRole("dialog", { name: "Dialog 2" });
    expect(inside.isConnected).toBe(true);
    expect(document.activeElement).toBe(inside);
  });
});
