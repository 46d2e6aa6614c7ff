// The launcher's titles as its build wrote them from the native title table
// (KV_TITLES_JSON, set by the test runner; else the default build folder's copy),
// so the stand-in services know exactly the titles the launcher knows.
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));

export function titleTables() {
  const file = process.env.KV_TITLES_JSON || join(here, "../../build/generated/titles.json");
  return JSON.parse(readFileSync(file, "utf8"));
}
