import { act, screen } from "@testing-library/react";
import i18n from "i18next";
import { useTranslation } from "react-i18next";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetTranslationsForTest } from "../../i18n/setup";
import { mockBridge } from "../../test-utils";
import { START_READS_WAIT_MS, startPage } from "./startPage";

function Probe() {
  const { t } = useTranslation();
  return <p>{t("common.settings")}</p>;
}

describe("startPage", () => {
  let root: HTMLElement;
  beforeEach(() => {
    resetTranslationsForTest();
    root = document.createElement("div");
    document.body.appendChild(root);
  });
  afterEach(() => {
    root.remove();
    vi.restoreAllMocks();
    vi.useRealTimers();
  });

  it("waits for the start reads only a short while", async () => {
    vi.useFakeTimers();
    mockBridge();
    const started = startPage(root, <Probe />, new Promise(() => {}));
    await act(() => vi.advanceTimersByTimeAsync(START_READS_WAIT_MS - 1));
    expect(root).toBeEmptyDOMElement();
    await act(() => vi.advanceTimersByTimeAsync(1));
    await act(() => started);
    expect(screen.getByText("Settings")).toBeInTheDocument();
  });

  it("mounts the page in the facility's language", async () => {
    mockBridge({ "i18n:current_locale": "de" });
    await act(() => startPage(root, <Probe />));
    expect(i18n.language).toBe("de");
    expect(screen.getByText(i18n.t("common.settings"))).toBeInTheDocument();
  });

  it("mounts the page in English when the translation start fails", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    await i18n.changeLanguage("en");
    mockBridge({ "i18n:current_locale": () => Promise.reject("no facility") });
    await act(() => startPage(root, <Probe />));
    expect(error).toHaveBeenCalledWith("failed to initialize i18n", "no facility");
    expect(screen.getByText("Settings")).toBeInTheDocument();
  });
});
