import { TITLE_FACTS, type TitleFacts } from "./gameIds.generated";

const NO_FACTS: TitleFacts = { transprofileTool: false, customcharTool: false };

// The native title table's facts of one title; an id it does not know (the
// page reads ids from answers) gets none of the extras.
export function titleFacts(id: string): TitleFacts {
  return Object.hasOwn(TITLE_FACTS, id) ? TITLE_FACTS[id as keyof typeof TITLE_FACTS] : NO_FACTS;
}
