// A date and time from outside as local text, in the given language or the web
// view's own. A text that is not a date is shown as it came, rather than as
// "Invalid Date".
export function formatLocalDateTime(text: string, language?: string): string {
  const date = new Date(text);
  if (Number.isNaN(date.getTime())) return text;
  try {
    return date.toLocaleString(language);
  } catch {
    return date.toLocaleString();
  }
}
