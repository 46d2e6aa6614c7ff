import { act, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useNotifications, type Notifications } from "../hooks/useNotifications";
import { mockBridge, renderWithProviders } from "../test-utils";
import { NotificationStack } from "./NotificationStack";

let api: Notifications;
function Harness() {
  api = useNotifications();
  return <NotificationStack items={api.notifications} onClose={api.closeNotification} />;
}

const toasts = () => Array.from(document.querySelectorAll<HTMLElement>("[data-level]"));
const messages = () => toasts().map((el) => el.querySelector("p")?.textContent);
// Every toast in the list, shown or held back.
const listed = () => api.notifications.map((n) => n.message);
const push = (level: string, message: string) => act(() => api.pushNotification(level, message));
const advance = (ms: number) => act(() => vi.advanceTimersByTime(ms));

describe("toasts", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("has its live region in the page, empty, before the first toast", async () => {
    mockBridge();
    const { container } = await renderWithProviders(<Harness />);
    expect(container).toBeEmptyDOMElement();
    const region = screen.getByTestId("toasts");
    expect(region).toHaveAttribute("aria-live", "polite");
    expect(region).toBeEmptyDOMElement();
    push("error", "broken");
    expect(screen.getByTestId("toasts")).toBe(region);
    expect(within(region).getByRole("alert")).toHaveTextContent("broken");
  });

  it("merges a repeated text into its toast and shows the newest three, the rest held back", async () => {
    mockBridge();
    await renderWithProviders(<Harness />);
    const counts = () => toasts().map((el) => within(el).queryByTestId("toast-count")?.textContent ?? "");
    for (let i = 0; i < 15; i++) push("error", "no browser");
    expect(messages()).toEqual(["no browser"]);
    expect(counts()).toEqual(["×15"]);

    push("warning", "a");
    push("info", "b");
    push("error", "c");
    expect(messages()).toEqual(["a", "b", "c"]);
    // A repeat of a held-back text brings its toast back to the newest place.
    push("error", "no browser");
    expect(messages()).toEqual(["b", "c", "no browser"]);
    expect(counts()).toEqual(["", "", "×16"]);
    // The same text at another level is another toast.
    push("warning", "c");
    expect(messages()).toEqual(["c", "no browser", "c"]);

    // Closing a shown toast brings the newest held-back one in.
    fireEvent.click(within(toasts()[1]!).getByRole("button", { name: "Close notification" }));
    expect(messages()).toEqual(["b", "c", "c"]);
  });

  it("starts a held-back success toast's countdown only once it is shown", async () => {
    mockBridge();
    await renderWithProviders(<Harness />);
    push("success", "saved");
    push("error", "x");
    push("error", "y");
    push("error", "z");
    await advance(10_000);
    expect(messages()).toEqual(["x", "y", "z"]);
    fireEvent.click(within(toasts()[2]!).getByRole("button", { name: "Close notification" }));
    expect(messages()).toEqual(["saved", "x", "y"]);
    await advance(3999);
    expect(messages()).toEqual(["saved", "x", "y"]);
    await advance(1);
    expect(messages()).toEqual(["x", "y"]);
  });

  it("removes success toasts only after 4 s without any change of the list", async () => {
    mockBridge();
    await renderWithProviders(<Harness />);
    push("success", "one");
    await advance(1000);
    push("success", "two");
    await advance(1000);
    push("error", "broken");
    await advance(1000);
    push("success", "three");
    await advance(3999);
    expect(listed()).toEqual(["one", "two", "broken", "three"]);

    // Closing the error toast restarts every countdown.
    fireEvent.click(within(screen.getByRole("alert")).getByRole("button", { name: "Close notification" }));
    await advance(3999);
    expect(messages()).toEqual(["one", "two", "three"]);
    await advance(1);
    expect(listed()).toEqual([]);
  });

  it("keeps warning, error and info toasts until they are closed", async () => {
    mockBridge();
    await renderWithProviders(<Harness />);
    push("warning", "w");
    push("error", "e");
    push("info", "i");
    push("something", "other");
    await advance(60_000);
    expect(listed()).toEqual(["w", "e", "i", "other"]);
    const levels = toasts().map((el) => el.className);
    expect(levels[0]).toContain("border-red-600");
    expect(levels[1]).toContain("border-blue-600");
    expect(levels[2]).toContain("border-blue-600");
    fireEvent.click(within(toasts()[2]!).getByRole("button", { name: "Close notification" }));
    expect(toasts()[0]!.className).toContain("border-yellow-600");
  });

  it("gives toasts pushed in the same instant their own ids, so closing one keeps the other", async () => {
    mockBridge();
    await renderWithProviders(<Harness />);
    push("error", "one");
    push("error", "two");
    const [first] = screen.getAllByRole("button", { name: "Close notification" });
    fireEvent.click(first!);
    expect(messages()).toEqual(["two"]);
  });

  it("shows app_notification events with info and Notification for missing fields", async () => {
    const bridge = mockBridge();
    await renderWithProviders(<Harness />);
    await act(async () => {});
    await bridge.emit("app_notification", { level: "warning", message: "Some multiplayer maps are missing" });
    await bridge.emit("app_notification", {});
    await bridge.emit("app_notification", null);
    expect(messages()).toEqual(["Some multiplayer maps are missing", "Notification"]);
    expect(api.notifications.map((n) => [n.level, n.count])).toEqual([
      ["warning", 1],
      ["info", 2],
    ]);
  });

  it("renders a message with markup as plain text", async () => {
    mockBridge();
    await renderWithProviders(<Harness />);
    push("error", "<img src=x onerror=alert(1)>");
    expect(screen.getByRole("alert")).toHaveTextContent("<img src=x onerror=alert(1)>");
    expect(document.querySelector("img")).toBeNull();
  });
});
