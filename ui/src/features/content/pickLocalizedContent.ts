import type { ContentEntry, LocalizedContentBlock } from "../../bridge";

// The article's text in the page's language, else in its primary language,
// else in English, else in whatever language the article lists first.
export function pickLocalizedContent(entry: ContentEntry, language: string): LocalizedContentBlock | undefined {
  const data: Record<string, LocalizedContentBlock | null | undefined> = entry?.data ?? {};
  const at = (code: string) => (Object.hasOwn(data, code) ? (data[code] ?? undefined) : undefined);
  const primary = language.split("-", 1)[0];
  return (
    at(language) ??
    at(primary) ??
    at("en") ??
    Object.values(data).find((block): block is LocalizedContentBlock => block !== null && block !== undefined)
  );
}
