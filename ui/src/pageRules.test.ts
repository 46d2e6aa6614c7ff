// @vitest-environment node
import { ESLint } from "eslint";
import { describe, expect, it } from "vitest";

const ui = decodeURIComponent(new URL("..", import.meta.url).pathname);
// The cycle check reads the whole import graph and has nothing to do with
// these lines.
const eslint = new ESLint({ cwd: ui, overrideConfig: { rules: { "import/no-cycle": "off" } } });

// The rules that refuse `code` as the text of `file`, each once.
async function ruleIdsFor(file: string, code: string): Promise<string[]> {
  const [result] = await eslint.lintText(code, { filePath: `${ui}/src/${file}` });
  return [...new Set(result.messages.map((m) => m.ruleId ?? m.message))];
}

describe("the page's lint rules", () => {
  it.each([
    ["App.tsx", 'export { HeroSection } from "./features/game-page/HeroSection";'],
    ["main.tsx", 'export { startPage } from "./features/app-shell/startPage";'],
    ["startReads.ts", 'export { useGames } from "./features/game-list/useGames";'],
    ["bridge/startReads.ts", 'export { GamePage } from "../features/game-page";'],
    ["hooks/useBusy.ts", 'export { GamePage } from "../features/game-page";'],
    ["features/auth/account.ts", 'export { useGames } from "../game-list/useGames";'],
  ])("refuse %s importing %s", async (file, code) => {
    expect(await ruleIdsFor(file, code)).toEqual(["import/no-restricted-paths"]);
  });

  it.each([
    ["features/game-page/useOnlineCount.ts", "export const shell = (globalThis as { __KV__?: unknown }).__KV__;"],
    ["App.tsx", 'export const shell = (window as unknown as Record<string, unknown>)["__KV__"];'],
    ["test-utils/mockBridge.ts", "export const shell = Reflect.get(globalThis, '__KV__');"],
  ])("refuse %s reaching the shell's object: %s", async (file, code) => {
    expect(await ruleIdsFor(file, code)).toEqual(["no-restricted-syntax"]);
  });

  it.each([
    ["App.tsx", 'export { GamePage } from "./features/game-page";'],
    ["features/auth/account.ts", 'export { useGames } from "../game-list";'],
    ["bridge/bridge.ts", "export const shell = (globalThis as { __KV__?: unknown }).__KV__;"],
  ])("allow %s: %s", async (file, code) => {
    expect(await ruleIdsFor(file, code)).toEqual([]);
  });

  it("keeps the shell's object out of the page's types", () => {
    // Never run: read by the type-check, which fails if these lines compile.
    /* eslint-disable no-restricted-syntax -- the lines the type-check must refuse */
    const typeChecks = () => [
      // @ts-expect-error the shell's object is not declared outside the bridge
      globalThis.__KV__,
      // @ts-expect-error nor on the window
      window.__KV__,
    ];
    /* eslint-enable no-restricted-syntax */
    expect(typeChecks).toBeTypeOf("function");
  });
});
