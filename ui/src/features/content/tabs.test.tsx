import { act, fireEvent, screen } from "@testing-library/react";
import i18n from "i18next";
import { describe, expect, it } from "vitest";
import { communityInviteUrl } from "../../buildSettings";
import { foc, grid, wfc, mockBridge, renderWithProviders } from "../../test-utils";
import { FaqTab } from "./FaqTab";
import { HelpTab } from "./HelpTab";
import { NewsTab } from "./NewsTab";

const MARKUP = "<img src=x onerror=alert(1)>";

describe("NewsTab", () => {
  it("shows titles and bodies as plain text with their line breaks, in the page's language", async () => {
    mockBridge({
      get_game_news: [
        {
          id: 1,
          data: {
            en: { title: `Patch ${MARKUP}`, body: `line one\nline  two **bold**` },
            de: { title: "Aktualisierung", body: "Zeile" },
          },
        },
        { id: 2, data: {} },
      ],
    });
    await renderWithProviders(<NewsTab game={grid()} />);
    const heading = await screen.findByRole("heading", { name: `Patch ${MARKUP}` });
    const body = heading.nextElementSibling as HTMLElement;
    expect(body.textContent).toBe("line one\nline  two **bold**");
    expect(body).toHaveClass("whitespace-pre-wrap");
    expect(document.querySelector("img")).toBeNull();
    expect(screen.getAllByRole("article")).toHaveLength(1);
    await act(() => i18n.changeLanguage("de"));
    expect(screen.getByRole("heading", { name: "Aktualisierung" })).toBeInTheDocument();
  });

  it("shows the empty text for no articles and the error text for a failed read", async () => {
    const bridge = mockBridge({ get_game_news: [] });
    const { unmount } = await renderWithProviders(<NewsTab game={grid()} />);
    expect(await screen.findByText("No news entries yet for this title.")).toBeInTheDocument();
    unmount();
    bridge.answer("get_game_news", () => Promise.reject("db"));
    await renderWithProviders(<NewsTab game={grid()} />);
    expect(await screen.findByText("Couldn't fetch data")).toBeInTheDocument();
  });
});

describe("FaqTab", () => {
  it("lists the six Fall of Cybertron questions in order with marked answers and the community link", async () => {
    const bridge = mockBridge({ "opener:open_url": null });
    await renderWithProviders(<FaqTab game={foc()} />);
    expect(screen.getByText("Support Center")).toBeInTheDocument();
    expect(screen.getByRole("heading", { level: 2, name: "Common Issues & Solutions" })).toBeInTheDocument();
    const questions = screen.getAllByRole("heading", { level: 3 }).map((h) => h.textContent);
    expect(questions).toHaveLength(6);
    expect(questions[0]).toBe("Game is crashing upon entering customization menu");
    expect(questions[5]).toBe("The code execution cannot proceed because MSVCR100.dll was not found.");
    expect(screen.getAllByText("Solution")).toHaveLength(6);
    const code = Array.from(document.querySelectorAll("code")).map((c) => c.textContent);
    expect(code).toContain("'clear customchar'");
    expect(code).toContain("steam_api.dll");
    expect(code).not.toContain("MSVCR100.dll");

    const link = screen.getByRole("link", { name: "community discord" });
    expect(link).toHaveAttribute("target", "_blank");
    expect(link).toHaveAttribute("rel", "noreferrer");
    const click = fireEvent.click(link);
    expect(click).toBe(false);
    expect(bridge.callsOf("opener:open_url")).toEqual([{ url: new URL(communityInviteUrl).href }]);
  });

  it("shows the header and the empty text with the game's name, without footer, for a game without entries", async () => {
    await renderWithProviders(<FaqTab game={grid()} />, { language: "fr" });
    expect(screen.getByText("Support Center")).toBeInTheDocument();
    expect(screen.getByText(i18n.t("faq.empty", { gameName: "GRID" }))).toBeInTheDocument();
    expect(screen.queryByRole("link")).toBeNull();
  });
});

describe("HelpTab", () => {
  it("shows its empty text for every game and asks the native side nothing", async () => {
    const bridge = mockBridge();
    await renderWithProviders(<HelpTab game={wfc()} />);
    expect(screen.getByText("No help entries yet for this title.")).toBeInTheDocument();
    expect(bridge.calls).toEqual([]);
  });
});
