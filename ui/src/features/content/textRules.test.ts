import { describe, expect, it } from "vitest";
import type { ContentEntry } from "../../bridge";
import { highlightFaqAnswer } from "./highlightFaqAnswer";
import { pickLocalizedContent } from "./pickLocalizedContent";

const block = (title: string) => ({ title, body: "" });
const entry = (data: Record<string, unknown>) => ({ id: 1, data }) as ContentEntry;

describe("pickLocalizedContent", () => {
  it.each([
    ["the page's language", { en: block("en"), de: block("de") }, "de", "de"],
    ["English before the first listed", { fr: block("fr"), en: block("en") }, "it", "en"],
    ["the first listed without English", { de: block("de"), fr: block("fr") }, "en", "de"],
    ["the primary subtag", { pt: block("pt"), en: block("en") }, "pt-BR", "pt"],
    ["past a null block", { de: null, ru: block("ru") }, "de", "ru"],
    ["an empty title still counts", { de: block(""), en: block("en") }, "de", ""],
  ])("picks %s", (_, data, language, title) => {
    expect(pickLocalizedContent(entry(data), language)?.title).toBe(title);
  });

  it("gives none for an entry without blocks", () => {
    expect(pickLocalizedContent(entry({}), "en")).toBeUndefined();
    expect(pickLocalizedContent(entry({ en: null }), "en")).toBeUndefined();
  });
});

describe("highlightFaqAnswer", () => {
  const marked = (text: string) =>
    highlightFaqAnswer(text)
      .map((p) => (p.code ? `[${p.text}]` : p.text))
      .join("");

  it.each([
    [
      "Open tools menu (three dots) and select 'clear customchar'.",
      "Open tools menu (three dots) and select ['clear customchar'].",
    ],
    [
      "Go into Game installation folder > redist > DirectX > run DXSETUP.EXE",
      "Go into Game installation folder > redist > DirectX > run [DXSETUP.EXE]",
    ],
    ["steam_api.dll size should be 2 919kb", "[steam_api.dll] size should be 2 919kb"],
    ["Run STEAM_API.DLL or game-x.Exe now", "Run [STEAM_API.DLL] or [game-x.Exe] now"],
    ["Clear transprofile, then Customchar", "Clear [transprofile], then [Customchar]"],
    ["It's broken, isn't it", "It['s broken, isn']t it"],
    ["customchars and mytransprofile stay plain", "customchars and mytransprofile stay plain"],
    ["Install  PhysX", "Install  PhysX"],
    ["", ""],
  ])("%j reads %j", (text, expected) => {
    expect(marked(text)).toBe(expected);
  });

  it("leaves no empty pieces", () => {
    expect(highlightFaqAnswer("'a'")).toEqual([{ text: "'a'", code: true }]);
  });
});
