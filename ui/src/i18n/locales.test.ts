import { describe, expect, it } from "vitest";
import { matchLocale, supportedLocales } from "./locales";

describe("matchLocale", () => {
  it.each([
    ["de", supportedLocales, "de"],
    ["DE", supportedLocales, "de"],
    ["de-AT", supportedLocales, "de"],
    ["de_AT", supportedLocales, "de"],
    ["PT-br", supportedLocales, "en"],
    ["", supportedLocales, "en"],
    ["fr", [], "en"],
    // exact beats case-folded, which beats the primary subtag
    ["pt-BR", ["pt", "pt-br", "pt-BR"], "pt-BR"],
    ["PT-BR", ["pt", "pt-br"], "pt-br"],
    ["Ru", ["RU"], "RU"],
    ["es-MX", ["ES"], "ES"],
    // "en" even when it is not a candidate
    ["xx", ["de"], "en"],
  ])("%s among %j gives %s", (requested, candidates, expected) => {
    expect(matchLocale(requested, candidates)).toBe(expected);
  });
});
