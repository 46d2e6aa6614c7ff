export { FaqTab } from "./FaqTab";
export { faqKeysFor } from "./faqTable";
export { HelpTab } from "./HelpTab";
export { helpEntriesFor } from "./helpTable";
export { highlightFaqAnswer } from "./highlightFaqAnswer";
export { NewsProvider, NewsTab } from "./NewsTab";
export { pickLocalizedContent } from "./pickLocalizedContent";
export { useGameContent } from "./useGameContent";
