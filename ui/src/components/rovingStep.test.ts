import { describe, expect, it } from "vitest";
import { rovingStep } from "./rovingStep";

describe("rovingStep", () => {
  it.each<[string, number, number, number | undefined]>([
    ["ArrowDown", 0, 3, 1],
    ["ArrowDown", 2, 3, 0],
    ["ArrowUp", 1, 3, 0],
    ["ArrowUp", 0, 3, 2],
    ["Home", 2, 3, 0],
    ["End", 0, 3, 2],
    // With the focus outside the group, forward goes to the first and back to the last.
    ["ArrowDown", -1, 3, 0],
    ["ArrowUp", -1, 3, 2],
    ["ArrowLeft", 1, 3, undefined],
    ["Enter", 1, 3, undefined],
    ["Home", -1, 0, undefined],
    ["ArrowDown", -1, 0, undefined],
  ])("%s from %i of %i goes to %s", (key, at, count, next) => {
    expect(rovingStep(key, at, count, "ArrowUp", "ArrowDown")).toBe(next);
  });
});
