import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AWAY_AFTER_MS, markWhenAway } from "./markWhenAway";

describe("markWhenAway", () => {
  let stop = () => {};
  let focus: ReturnType<typeof vi.spyOn>;
  let visibility: ReturnType<typeof vi.spyOn>;
  beforeEach(() => {
    vi.useFakeTimers();
    focus = vi.spyOn(document, "hasFocus").mockReturnValue(true);
    visibility = vi.spyOn(document, "visibilityState", "get").mockReturnValue("visible");
  });
  afterEach(() => {
    stop();
    vi.useRealTimers();
    vi.restoreAllMocks();
    document.documentElement.removeAttribute("data-away");
  });

  const away = () => document.documentElement.hasAttribute("data-away");

  it("follows the window's focus and visibility", () => {
    stop = markWhenAway();
    expect(away()).toBe(false);

    focus.mockReturnValue(false);
    window.dispatchEvent(new FocusEvent("blur"));
    expect(away()).toBe(true);
    focus.mockReturnValue(true);
    window.dispatchEvent(new FocusEvent("focus"));
    expect(away()).toBe(false);

    // A minimised window keeps the focus flag of its last state.
    visibility.mockReturnValue("hidden");
    document.dispatchEvent(new Event("visibilitychange"));
    expect(away()).toBe(true);
    visibility.mockReturnValue("visible");
    document.dispatchEvent(new Event("visibilitychange"));
    expect(away()).toBe(false);
  });

  it("marks a focused window left without input, and the next input clears it", () => {
    stop = markWhenAway();
    vi.advanceTimersByTime(AWAY_AFTER_MS - 1000);
    // Input during the quiet stretch starts it again.
    window.dispatchEvent(new PointerEvent("pointermove"));
    vi.advanceTimersByTime(AWAY_AFTER_MS - 1);
    expect(away()).toBe(false);
    vi.advanceTimersByTime(1);
    expect(away()).toBe(true);

    window.dispatchEvent(new KeyboardEvent("keydown", { key: "a" }));
    expect(away()).toBe(false);
    vi.advanceTimersByTime(AWAY_AFTER_MS);
    expect(away()).toBe(true);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("starts marked when the window opens without the focus, and stops listening when stopped", () => {
    focus.mockReturnValue(false);
    stop = markWhenAway();
    expect(away()).toBe(true);
    stop();
    expect(vi.getTimerCount()).toBe(0);
    focus.mockReturnValue(true);
    window.dispatchEvent(new FocusEvent("focus"));
    expect(away()).toBe(true);
  });
});
