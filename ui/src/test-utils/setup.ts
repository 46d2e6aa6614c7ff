import "@testing-library/jest-dom/vitest";
import { cleanup } from "@testing-library/react";
import { afterEach, beforeAll } from "vitest";
import { setShellForTest } from "../bridge/bridge";
import { resetStartReadsForTest } from "../bridge/startReads";

// Dialogs load their frame lazily; have it ready so a test's first dialog
// appears at once.
beforeAll(async () => {
  await import("../components/ModalFrame");
});

afterEach(() => {
  cleanup();
  resetStartReadsForTest();
  setShellForTest(undefined);
});
