import { fireEvent, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { foc, gameInfo, grid, mockBridge, renderWithProviders } from "../../test-utils";
import { SessionsTab } from "./SessionsTab";

const MARKUP = "<img src=x onerror=alert(1)>";

describe("SessionsTab", () => {
  it("lists mode icon, mode text and players of each session, remote texts as plain text", async () => {
    mockBridge({
      get_game_sessions: [
        { id: "a", game_type: 4, max_players: 8, players: 3, extra_data: { map_name: MARKUP } },
        { id: "b", game_type: 3, max_players: 10, players: 10, extra_data: null },
      ],
    });
    await renderWithProviders(<SessionsTab game={foc()} />);
    const rows = await screen.findAllByRole("row");
    expect(
      within(rows[0])
        .getAllByRole("columnheader")
        .map((c) => c.textContent),
    ).toEqual(["Mode", "Players"]);
    expect(within(rows[1]).getByText(MARKUP)).toBeInTheDocument();
    expect(within(rows[1]).getByText("3/8")).toBeInTheDocument();
    expect(within(rows[1]).getByRole("img", { name: MARKUP })).toHaveAttribute(
      "src",
      "/sessions/tfcfoc_pc/icons/4.svg",
    );
    expect(document.querySelector("img[src=x]")).toBeNull();
    expect(within(rows[2]).getByText("Mode 3")).toBeInTheDocument();
  });

  it("puts the plain square in place of a picture that fails to load", async () => {
    mockBridge({ get_game_sessions: [{ id: "a", game_type: 3, max_players: 8, players: 1, extra_data: null }] });
    await renderWithProviders(<SessionsTab game={foc()} />);
    fireEvent.error(await screen.findByRole("img", { name: "Mode 3" }));
    expect(screen.queryByRole("img")).toBeNull();
    expect(screen.getByTestId("mode-icon-placeholder")).toBeInTheDocument();
  });

  it("shows the plain square for a game without pictures", async () => {
    mockBridge({ get_game_sessions: [{ id: "a", game_type: 2, max_players: 4, players: 1, extra_data: null }] });
    await renderWithProviders(<SessionsTab game={grid()} />);
    expect(await screen.findByText("Mode 2")).toBeInTheDocument();
    expect(screen.getByTestId("mode-icon-placeholder")).toBeInTheDocument();
  });

  it("shows the no-sessions text, or only the error text after a failed read", async () => {
    const bridge = mockBridge({ get_game_sessions: [] });
    await renderWithProviders(<SessionsTab game={grid()} />);
    expect(await screen.findByText("No active sessions")).toBeInTheDocument();
    bridge.answer("get_game_sessions", () => Promise.reject("down"));
    await renderWithProviders(<SessionsTab game={gameInfo("singularity", "singularity")} />, { language: "de" });
    expect(await screen.findByText("Sitzungen konnten nicht abgerufen werden")).toBeInTheDocument();
  });
});
