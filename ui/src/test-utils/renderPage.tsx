import { act } from "@testing-library/react";
import type { ReactElement } from "react";
import { mockBridge, type MockAnswer, type MockBridge } from "./mockBridge";
import { pageAnswers } from "./pageAnswers";
import { renderWithProviders } from "./renderWithProviders";

// Renders the page behind a fake shell that answers its start (`pageAnswers`,
// overridden by `answers`), and lets the start's answers arrive.
export async function renderPage(page: ReactElement, answers: Record<string, MockAnswer> = {}): Promise<MockBridge> {
  const bridge = mockBridge({ ...pageAnswers, ...answers });
  await renderWithProviders(page);
  await act(async () => {});
  return bridge;
}
