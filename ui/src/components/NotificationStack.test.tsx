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
const push = (level: string, message: string) => act(() => api.pushNotification(level, message));
const advance = (ms: number) => act(() => vi.advanceTimersByTime(ms));

describe("toasts", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("shows nothing while the list is empty", async () => {
    mockBridge();
    const { container } = await renderWithProviders(<Harness />);
    expect(container).toBeEmptyDOMElement();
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
    expect(messages()).toEqual(["one", "two", "broken", "three"]);

    // Closing the error toast restarts every countdown.
    fireEvent.click(within(screen.getByRole("alert")).getByRole("button", { name: "Close notification" }));
    await advance(3999);
    expect(messages()).toEqual(["one", "two", "three"]);
    await advance(1);
    expect(messages()).toEqual([]);
  });

  it("keeps warning, error and info toasts until they are closed", async () => {
    mockBridge();
    await renderWithProviders(<Harness />);
    push("warning", "w");
    push("error", "e");
    push("info", "i");
    push("something", "other");
    await advance(60_000);
    expect(messages()).toEqual(["w", "e", "i", "other"]);
    const levels = toasts().map((el) => el.className);
    expect(levels[0]).toContain("border-yellow-600");
    expect(levels[1]).toContain("border-red-600");
    expect(levels[3]).toContain("border-blue-600");
  });

  it("gives toasts pushed in the same instant their own ids, so closing one keeps the other", async () => {
    mockBridge();
    await renderWithProviders(<Harness />);
    push("error", "same");
    push("error", "same");
    const [first] = screen.getAllByRole("button", { name: "Close notification" });
    fireEvent.click(first);
    expect(messages()).toEqual(["same"]);
  });

  it("shows app_notification events with info and Notification for missing fields", async () => {
    const bridge = mockBridge();
    await renderWithProviders(<Harness />);
    await act(async () => {});
    await bridge.emit("app_notification", { level: "warning", message: "Some multiplayer maps are missing" });
    await bridge.emit("app_notification", {});
    await bridge.emit("app_notification", null);
    expect(messages()).toEqual(["Some multiplayer maps are missing", "Notification", "Notification"]);
    expect(api.notifications.map((n) => n.level)).toEqual(["warning", "info", "info"]);
  });

  it("renders a message with markup as plain text", async () => {
    mockBridge();
    await renderWithProviders(<Harness />);
    push("error", "<img src=x onerror=alert(1)>");
    expect(screen.getByRole("alert")).toHaveTextContent("<img src=x onerror=alert(1)>");
    expect(document.querySelector("img")).toBeNull();
  });
});
