import { act, fireEvent } from "@testing-library/react";

// Two presses before the page can draw in between: a busy state that only
// exists as rendered output does not stop the second.
export async function pressTwiceAtOnce(button: HTMLElement): Promise<void> {
  await act(async () => {
    fireEvent.click(button);
    fireEvent.click(button);
  });
}
