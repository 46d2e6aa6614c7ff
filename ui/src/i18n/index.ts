export * from "./locales";
export {
  applyLocale,
  currentShellLocale,
  initI18nLibrary,
  initTranslations,
  loadAvailableLocales,
  shellLocale,
} from "./setup";
export { formatLocalDateTime } from "./dateTime";
