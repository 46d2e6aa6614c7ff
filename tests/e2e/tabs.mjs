// The game view's tabs, the sign-in prompt, the settings and the account
// through the real window. Run inside a private network namespace:
//   node tabs.mjs LAUNCHER
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { Checks, freshHome, Launcher, requireDisplay, sleep } from "./harness.mjs";

const [binary] = process.argv.slice(2);
if (!binary) {
  console.error("usage: node tabs.mjs LAUNCHER");
  process.exit(2);
}
requireDisplay("tabs");

const here = dirname(fileURLToPath(import.meta.url));
const en = JSON.parse(readFileSync(join(here, "../../ui/src/i18n/locales/en.json"), "utf8"));

const checks = new Checks();

// Clicks the button whose visible text or accessible name is `name`, inside the
// topmost dialog when one is open.
function clickButton(launcher, name) {
  return launcher.waitFor(
    `the button ${name}`,
    `const dialogs = document.querySelectorAll("[role=dialog]");
     const scope = dialogs.length ? dialogs[dialogs.length - 1] : document;
     const b = Array.from(scope.querySelectorAll("button"))
       .find((b) => !b.disabled && (b.textContent.trim() === ${JSON.stringify(name)} || b.getAttribute("aria-label") === ${JSON.stringify(name)}));
     if (!b) return null;
     b.click();
     return true;`,
  );
}

const dialogTitle = (launcher) =>
  launcher.execute(`const d = document.querySelector("[role=dialog] h2"); return d && d.textContent`);

const prompt = new Launcher(binary, freshHome());
try {
  await checks.check("the sign-in prompt opens at start; Skip for now closes it for this and later runs", async () => {
    await prompt.open();
    const title = await prompt.waitFor("the sign-in prompt", `const d = document.querySelector("[role=dialog] h2"); return d && d.textContent`);
    assert.match(title, /^Sign in to /);
    await clickButton(prompt, "Skip for now");
    await prompt.waitFor("the prompt to close", "return !document.querySelector('[role=dialog]')", 5000);
    assert.deepEqual(await prompt.invoke("get_launcher_login_prompt_dismissed", {}), { ok: true, value: true });
    await prompt.reopen();
    await sleep(1500);
    assert.equal(await dialogTitle(prompt), null);
  });
} finally {
  await prompt.close();
  prompt.home.remove();
}

checks.finish();
