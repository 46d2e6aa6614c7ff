// Shared pieces of the page's end-to-end tests: the launcher in its real window
// under WebKitWebDriver with the page's console collected, a fresh home that can
// outlive one run (for restarts), and a small check runner.
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { Driver, freshHome, KEYS, sleep } from "./webdriver.mjs";

export { freshHome, KEYS, sleep };

const LOCALES = join(dirname(fileURLToPath(import.meta.url)), "../../ui/src/i18n/locales");

// The page's texts in language `code`, as its bundle has them.
export function bundle(code) {
  return JSON.parse(readFileSync(join(LOCALES, `${code}.json`), "utf8"));
}

// Errors the page wrote to its console: console.error, uncaught exceptions,
// rejected promises nobody handled, failed loads.
const PAGE_ERROR = /^CONSOLE\b.*\bERROR\b/;

export class Launcher {
  constructor(binary, home) {
    this.binary = binary;
    this.home = home;
    this.driver = null;
    this.pageErrors = [];
    this.output = [];
  }

  // Opens the window and waits for the page's frame.
  async open() {
    this.driver = await Driver.start(this.home.env, (line) => {
      this.output.push(line);
      if (PAGE_ERROR.test(line)) this.pageErrors.push(line);
    });
    await this.driver.newSession(this.binary);
    await this.waitForFrame();
    return this;
  }

  // Dismisses the sign-in prompt that a fresh home shows at start, as a user
  // would; the choice is saved, so later runs of the same home start without it.
  async skipSignInPrompt() {
    await this.waitFor(
      "the sign-in prompt",
      `const b = Array.from(document.querySelectorAll("[role=dialog] button")).find((b) => b.textContent.trim() === "Skip for now");
       if (!b) return null;
       b.click();
       return true;`,
    );
    await this.waitFor("the prompt to close", "return !document.querySelector('[role=dialog]')", 5000);
  }

  async waitForFrame() {
    await this.driver.waitFor(
      "the page frame",
      "return document.readyState === 'complete' && !!window.__KV__ && !!document.querySelector('#root main')",
    );
  }

  // Closes the window and ends the launcher; the home stays for the next run.
  async close() {
    if (!this.driver) return;
    const driver = this.driver;
    this.driver = null;
    await driver.stop();
  }

  async reopen() {
    await this.close();
    return this.open();
  }

  async reload() {
    await this.driver.execute("location.reload(); return null");
    await sleep(200);
    await this.waitForFrame();
  }

  execute(script, args) {
    return this.driver.execute(script, args);
  }

  waitFor(what, script, timeoutMs, args) {
    return this.driver.waitFor(what, script, timeoutMs, args);
  }

  invoke(cmd, args) {
    return this.driver.invoke(cmd, args);
  }

  pressKeys(...keys) {
    return this.driver.pressKeys(...keys);
  }

  clickAt(x, y) {
    return this.driver.clickAt(x, y);
  }

  // The text of the focused element, or null when the focus is on no control.
  focusedText() {
    return this.execute(`const el = document.activeElement;
      return el && el !== document.body ? el.textContent.trim() || el.getAttribute("aria-label") : null`);
  }

  // Where the focus is: the control's name, and whether it lies in the top dialog.
  focus() {
    return this.execute(`const el = document.activeElement;
      const dialogs = document.querySelectorAll("[role=dialog]");
      const top = dialogs[dialogs.length - 1];
      if (!el || el === document.body) return { name: null, inDialog: false };
      return { name: el.getAttribute("aria-label") || el.textContent.trim() || el.id,
               inDialog: !!top && top.contains(el) };`);
  }

  // Clicks with the pointer at the centre of the element that `script` gives
  // (with `args`), once it gives one. The click lands on whatever takes the
  // pointer at that point, as a user's would.
  async clickCentre(what, script, args = []) {
    const at = await this.waitFor(
      what,
      `const el = (() => { ${script} })();
       if (!el) return null;
       const r = el.getBoundingClientRect();
       return { x: (r.left + r.right) / 2, y: (r.top + r.bottom) / 2 };`,
      15000,
      args,
    );
    await this.clickAt(at.x, at.y);
  }

  // The toasts on screen, oldest first.
  toasts() {
    return this.execute(
      `return Array.from(document.querySelectorAll("[data-level]")).map((el) => ({
         level: el.dataset.level, text: el.querySelector("p").textContent }))`,
    );
  }

  // Every <img> that is shown and has finished loading without a picture.
  async brokenImages() {
    await this.waitFor(
      "the pictures to load",
      "return Array.from(document.images).every((img) => img.complete)",
    );
    return this.execute(
      `return Array.from(document.images)
         .filter((img) => img.getClientRects().length > 0 && img.naturalWidth === 0)
         .map((img) => img.currentSrc || img.src)`,
    );
  }

  // Fails with the page's console errors since the last call.
  assertNoPageErrors() {
    const errors = this.pageErrors.splice(0);
    if (errors.length) throw new Error(`page errors:\n  ${errors.join("\n  ")}`);
  }
}

// Runs named checks in order, prints one line each, and ends the process with
// the outcome. A check that throws fails; the rest still run.
export class Checks {
  constructor() {
    this.results = [];
  }

  async check(name, fn) {
    try {
      await fn();
      this.results.push(true);
      console.log(`ok - ${name}`);
    } catch (e) {
      this.results.push(false);
      console.log(`not ok - ${name}: ${e.stack || e.message}`);
    }
  }

  skip(name, why) {
    console.log(`ok - ${name} # SKIP ${why}`);
  }

  finish() {
    const failed = this.results.filter((ok) => !ok).length;
    console.log(`${this.results.length - failed} passed, ${failed} failed`);
    process.exit(failed ? 1 : 0);
  }
}

export function requireDisplay(name) {
  if (!process.env.DISPLAY) {
    console.error(`${name}: no DISPLAY; run under xvfb-run -a`);
    process.exit(2);
  }
}

// The page's notice that it runs without the update service.
export const OFFLINE_NOTICE = "No connection to updater services. Installed games can still be launched.";

// Waits for the enabled button named `name` (its text or accessible label) in
// the topmost dialog, or anywhere when no dialog is open, and runs `act` (a
// statement on it, `b`).
function onButton(launcher, name, act) {
  return launcher.waitFor(
    `the button ${name}`,
    `const dialogs = document.querySelectorAll("[role=dialog]");
     const scope = dialogs.length ? dialogs[dialogs.length - 1] : document;
     const b = Array.from(scope.querySelectorAll("button"))
       .find((b) => !b.disabled && (b.textContent.trim() === arguments[0] || b.getAttribute("aria-label") === arguments[0]));
     if (!b) return null;
     ${act};
     return true;`,
    15000,
    [name],
  );
}

// Clicks the button named `name`, once it is there (see onButton).
export function clickButton(launcher, name) {
  return onButton(launcher, name, "b.click()");
}

// Moves the focus to the button named `name`, once it is there (see onButton).
export function focusButton(launcher, name) {
  return onButton(launcher, name, "b.focus()");
}
