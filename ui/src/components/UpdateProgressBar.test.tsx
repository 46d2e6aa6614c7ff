import { act, fireEvent, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { GameId, UpdateProgress } from "../bridge";
import { useUpdateProgress } from "../hooks/useUpdateProgress";
import { mockBridge, renderWithProviders, type MockBridge } from "../test-utils";
import { UpdateProgressBar } from "./UpdateProgressBar";

function Harness({ refresh }: { refresh: () => void }) {
  const { updateStatus, clearUpdateStatus } = useUpdateProgress(refresh);
  return <UpdateProgressBar status={updateStatus} onClose={clearUpdateStatus} />;
}

const event = (game_id: GameId, step: string, progress: number | null = null, error: string | null = null) =>
  ({ game_id, step, progress, error }) satisfies UpdateProgress;

const bar = () => screen.queryByTestId("update-bar");
const text = () => screen.getByTestId("update-text").textContent;
const track = () => screen.queryByRole("progressbar");

describe("update progress bar", () => {
  let bridge: MockBridge;
  let refresh: ReturnType<typeof vi.fn>;

  beforeEach(async () => {
    vi.useFakeTimers();
    bridge = mockBridge();
    refresh = vi.fn();
    await renderWithProviders(<Harness refresh={refresh} />);
    await act(async () => {});
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("follows the steps with their texts and the download's progress", async () => {
    expect(bar()).toBeNull();
    await bridge.emit("update_progress", event("grid", "CheckingVersion"));
    expect(text()).toBe("Checking installed version");
    expect(track()).toBeNull(); // no progress, no track
    await bridge.emit("update_progress", event("grid", "Downloading", 0));
    expect(text()).toBe("Downloading update");
    expect(track()).toHaveAttribute("aria-valuenow", "0");
    await bridge.emit("update_progress", event("grid", "Downloading", 42));
    expect(track()).toHaveAttribute("aria-valuenow", "42");
    await bridge.emit("update_progress", event("grid", "Installing", null));
    expect(track()).toBeNull();
    expect(refresh).not.toHaveBeenCalled();
  });

  it("shows Done, reads the list once and closes itself after 3 s", async () => {
    await bridge.emit("update_progress", event("grid", "Finalizing"));
    await bridge.emit("update_progress", event("grid", "Done", 100));
    expect(text()).toBe("Done");
    expect(track()).toBeNull();
    expect(refresh).toHaveBeenCalledTimes(1);
    await act(() => vi.advanceTimersByTime(2999));
    expect(bar()).not.toBeNull();
    await act(() => vi.advanceTimersByTime(1));
    expect(bar()).toBeNull();
    expect(refresh).toHaveBeenCalledTimes(1);
  });

  it("keeps a failure's text until the bar is closed, without reading the list", async () => {
    await bridge.emit("update_progress", event("grid", "Downloading", 10));
    await bridge.emit("update_progress", event("grid", "Finalizing", null, "failed to download update"));
    expect(text()).toBe("failed to download update");
    expect(track()).toBeNull();
    await act(() => vi.advanceTimersByTime(60_000));
    expect(text()).toBe("failed to download update");
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(bar()).toBeNull();
    expect(refresh).not.toHaveBeenCalled();
  });

  it("keeps a Done with an error open and does not read the list", async () => {
    await bridge.emit("update_progress", event("grid", "Done", null, "database error"));
    expect(text()).toBe("database error");
    await act(() => vi.advanceTimersByTime(10_000));
    expect(text()).toBe("database error");
    expect(refresh).not.toHaveBeenCalled();
  });

  it("ignores events after a Done until the bar closes, but still reads the list for another game's Done", async () => {
    await bridge.emit("update_progress", event("grid", "Done"));
    await bridge.emit("update_progress", event("singularity", "Downloading", 50));
    expect(text()).toBe("Done");
    await bridge.emit("update_progress", event("singularity", "Done"));
    expect(text()).toBe("Done");
    expect(refresh).toHaveBeenCalledTimes(2);
    await act(() => vi.advanceTimersByTime(3000));
    expect(bar()).toBeNull();
    await bridge.emit("update_progress", event("singularity", "Downloading", 5));
    expect(text()).toBe("Downloading update");
  });

  it("hides on close during an update and shows again with the next event", async () => {
    await bridge.emit("update_progress", event("grid", "Downloading", 30));
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(bar()).toBeNull();
    await bridge.emit("update_progress", event("grid", "Downloading", 31));
    expect(track()).toHaveAttribute("aria-valuenow", "31");
  });
});

describe("update bar texts", () => {
  it("shows the step name for a step without a text in every language", async () => {
    function Show() {
      const [status] = useState({ step: "Done", progress: null, autoClose: false });
      return <UpdateProgressBar status={status} onClose={() => {}} />;
    }
    await renderWithProviders(<Show />, { language: "de" });
    expect(text()).toBe("Done");
  });

  it("shows the debug status as the download text with an empty track", async () => {
    await renderWithProviders(
      <UpdateProgressBar status={{ step: "Downloading", progress: 0, autoClose: false }} onClose={() => {}} />,
    );
    expect(text()).toBe("Downloading update");
    expect(track()).toHaveAttribute("aria-valuenow", "0");
  });
});
