import i18n from "i18next";

// Presenters run outside the views, so they use the library's global lookup in
// the language current when a session is formatted.
export const translate = (key: string, options?: Record<string, unknown>): string =>
  i18n.t(key, options ?? {}) as string;

export const modeNumber = (type: number): string => translate("sessions.mode_number", { number: type });
