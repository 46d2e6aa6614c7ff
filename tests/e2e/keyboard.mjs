// The page by keyboard alone in the real window, with real key presses: Tab and
// Shift+Tab stay inside an open dialog, the focus comes back where the user
// was when it closes, and the tools menu and the game view's tabs answer the
// arrow keys. The toasts beside it, by real pointer: a press on one leaves the
// focus where it was, and however long or many they are their ✕ stay on
// screen and the page's main controls stay within reach. Against the stand-in
// update service, so the game list shows.
// Run inside a private network namespace:
//   node keyboard.mjs LAUNCHER UPDATE_ORIGIN
import assert from "node:assert/strict";
import { startUpdateService } from "./fake_update_service.mjs";
import { bundle, Checks, focusButton, freshHome, KEYS, Launcher, requireDisplay } from "./harness.mjs";

const [binary, updateOrigin] = process.argv.slice(2);
if (!updateOrigin) {
  console.error("usage: node keyboard.mjs LAUNCHER UPDATE_ORIGIN");
  process.exit(2);
}
requireDisplay("keyboard");

const en = bundle("en");
const SHIFT_TAB = [KEYS.shift, KEYS.tab];

const checks = new Checks();

const SIGN_IN = "Sign in";

// A toast as the native side sends one.
const sendToast = (launcher, level, message) =>
  launcher.execute(`window.__KV__._deliver("app_notification", { level: arguments[0], message: arguments[1] }); return null`, [level, message]);

// Each toast's ✕: whether it lies wholly in the window and takes the pointer at its centre.
const toastCloses = (launcher) =>
  launcher.execute(`return Array.from(document.querySelectorAll("[data-toast-close]")).map((b) => {
      const r = b.getBoundingClientRect();
      const hit = document.elementFromPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
      return { onScreen: r.top >= 0 && r.bottom <= innerHeight, usable: b.contains(hit) };
    })`);

const onLanguageSelect = (launcher) =>
  launcher.execute(`const el = document.activeElement; return el.id === "language-select" && !!el.closest("[role=dialog]")`);

const focusOn = (launcher, what, name) =>
  launcher.waitFor(
    what,
    `const el = document.activeElement;
     return !!el && !!el.closest("[role=dialog]") && (el.textContent.trim() === arguments[0] || el.getAttribute("aria-label") === arguments[0]);`,
    15000,
    [name],
  );

// Presses `key` `times` times and gives where the focus was after each press.
async function pressAndTrace(launcher, key, times) {
  const trace = [];
  for (let i = 0; i < times; i++) {
    await launcher.pressKeys(key);
    trace.push(await launcher.focus());
  }
  return trace;
}

// The dialog's controls, for Tab to go round them.
const dialogControls = (launcher) =>
  launcher.execute(`const d = document.querySelector("[role=dialog]");
    return Array.from(d.querySelectorAll("button:not([disabled]), select"))
      .map((el) => el.getAttribute("aria-label") || el.textContent.trim() || el.id)`);

// Tab and Shift+Tab, twice round the dialog each way, never leave it and
// reach each of its controls.
async function assertTabStaysInside(launcher) {
  const controls = await dialogControls(launcher);
  for (const key of [KEYS.tab, SHIFT_TAB]) {
    const trace = await pressAndTrace(launcher, key, 2 * controls.length);
    const outside = trace.filter((f) => !f.inDialog);
    assert.deepEqual(outside, [], `${key === KEYS.tab ? "Tab" : "Shift+Tab"} left the dialog`);
    assert.deepEqual(new Set(trace.map((f) => f.name)), new Set(controls));
  }
}

const pageInert = (launcher) => launcher.execute(`return !!document.querySelector("main").closest("[inert]")`);
const dialogGone = (launcher) =>
  launcher.waitFor("the dialog to close", "return !document.querySelector('[role=dialog]')", 5000);

const updates = await startUpdateService(updateOrigin);
const launcher = new Launcher(binary, freshHome());
try {
  await launcher.open();

  await checks.check("the start-up prompt keeps Tab and Shift+Tab inside; closed, it leaves the focus on the page's first control", async () => {
    await launcher.waitFor("the focus in the sign-in prompt", `return document.activeElement && !!document.activeElement.closest("[role=dialog]")`);
    assert.equal(await pageInert(launcher), true);
    await assertTabStaysInside(launcher);
    await launcher.pressKeys(KEYS.escape);
    await dialogGone(launcher);
    assert.deepEqual(await launcher.focus(), { name: en["a11y.collapse_sidebar"], inDialog: false });
    assert.equal(await pageInert(launcher), false);
    launcher.assertNoPageErrors();
  });

  await checks.check("the settings keep Tab and Shift+Tab inside and give the focus back to their button", async () => {
    await focusButton(launcher, en["common.settings"]);
    await launcher.pressKeys(KEYS.enter);
    await launcher.waitFor("the settings", "return !!document.getElementById('language-select')");
    await assertTabStaysInside(launcher);
    await launcher.pressKeys(KEYS.escape);
    await dialogGone(launcher);
    assert.equal((await launcher.focus()).name, en["common.settings"]);
    // Opened again and closed with Enter on its Close.
    await launcher.pressKeys(KEYS.enter);
    await launcher.waitFor("the focus on Close", `return document.activeElement && document.activeElement.textContent === ${JSON.stringify(en["common.close"])}`);
    await launcher.pressKeys(KEYS.enter);
    await dialogGone(launcher);
    assert.equal((await launcher.focus()).name, en["common.settings"]);
    launcher.assertNoPageErrors();
  });

  await checks.check("the tools menu takes the focus to its first entry and answers the arrow keys, Home and End", async () => {
    // Fall of Cybertron, not installed: three entries.
    await launcher.waitFor(
      "Fall of Cybertron",
      `const img = Array.from(document.querySelectorAll("nav img")).find((i) => i.alt === "Transformers: Fall of Cybertron icon");
       if (!img) return null;
       img.closest("button").click();
       return true;`,
    );
    const [first, second, third] = ["game.clear_launcher_db_entry", "game.clear_transprofile_placeholder", "game.clear_customchar"].map((k) => en[k]);
    await focusButton(launcher, en["game.tools"]);
    await launcher.pressKeys(KEYS.enter);
    await launcher.waitFor("the first entry focused", `return document.activeElement && document.activeElement.getAttribute("role") === "menuitem"`);
    const names = [(await launcher.focus()).name];
    for (const key of [KEYS.down, KEYS.end, KEYS.down, KEYS.up, KEYS.home, KEYS.up, KEYS.escape]) {
      await launcher.pressKeys(key);
      names.push((await launcher.focus()).name);
    }
    assert.deepEqual(names, [first, second, third, first, third, first, third, third]);
    // Escape left it open; back on its button, Enter closes it.
    await launcher.pressKeys(SHIFT_TAB, SHIFT_TAB, SHIFT_TAB);
    assert.equal((await launcher.focus()).name, en["game.tools"]);
    await launcher.pressKeys(KEYS.enter);
    await launcher.waitFor("the menu to close", "return document.querySelectorAll('[role=menuitem]').length === 0", 5000);
    launcher.assertNoPageErrors();
  });

  await checks.check("the tabs answer the arrow keys, Home and End, and only the open tab is in the Tab order", async () => {
    await launcher.execute(`document.querySelector("[role=tab][aria-selected=true]").focus(); return null`);
    const trace = [];
    for (const key of [KEYS.right, KEYS.right, KEYS.left, KEYS.left, KEYS.home, KEYS.end]) {
      await launcher.pressKeys(key);
      trace.push(
        await launcher.execute(`const open = document.querySelector("[role=tab][aria-selected=true]");
          return [open.id, document.activeElement === open]`),
      );
    }
    const tab = (name) => [`game-tab-${name}`, true];
    assert.deepEqual(trace, [tab("news"), tab("faq"), tab("news"), tab("sessions"), tab("sessions"), tab("help")]);
    // Shift+Tab leaves the strip at once, and Tab comes back to the open tab.
    await launcher.pressKeys(SHIFT_TAB);
    assert.equal(await launcher.execute(`return document.activeElement.getAttribute("role")`), null);
    await launcher.pressKeys(KEYS.tab);
    assert.equal(await launcher.execute(`return document.activeElement.id`), "game-tab-help");
    launcher.assertNoPageErrors();
  });

  await checks.check("Sign in pressed in the settings keeps the focus in the dialog, and fifteen failures make one toast", async () => {
    await focusButton(launcher, en["common.settings"]);
    await launcher.pressKeys(KEYS.enter);
    await launcher.waitFor("the settings", "return !!document.getElementById('language-select')");
    await focusButton(launcher, SIGN_IN);
    // No website answers here: each press fails, and the focus comes back to
    // Sign in once it is no longer busy.
    for (let i = 0; i < 15; i++) {
      await launcher.pressKeys(KEYS.enter);
      await focusOn(launcher, "the focus back on Sign in", SIGN_IN);
      assert.equal(await launcher.execute("return document.activeElement.disabled"), false);
    }
    await launcher.waitFor("the count of fifteen", `return document.querySelector("[data-testid=toast-count]")?.textContent === "×15" || null`, 5000);
    assert.equal((await launcher.toasts()).length, 1);
    await launcher.pressKeys(KEYS.tab);
    assert.equal(await onLanguageSelect(launcher), true);
    // The toast closes by pointer, over the dialog, and the focus stays.
    await launcher.clickCentre("the toast's ✕", `return document.querySelector("[data-toast-close]")`);
    await launcher.waitFor("no toast", "return document.querySelectorAll('[data-level]').length === 0", 5000);
    assert.equal(await onLanguageSelect(launcher), true);
    await launcher.pressKeys(KEYS.escape);
    await dialogGone(launcher);
    launcher.pageErrors.splice(0).forEach((line) => assert.match(line, /launcher_auth_start_login failed/));
  });

  await checks.check("over a dialog, a press on a toast's text leaves the focus in it; a 3,000-character toast keeps its ✕ on screen", async () => {
    await focusButton(launcher, en["common.settings"]);
    await launcher.pressKeys(KEYS.enter);
    await focusOn(launcher, "the focus on Close", en["common.close"]);
    await sendToast(launcher, "error", "A long failure text. ".repeat(143));
    await launcher.clickCentre("the toast's text", `return document.querySelector("[data-level=error] p")`);
    assert.deepEqual(await launcher.focus(), { name: en["common.close"], inDialog: true });
    await launcher.pressKeys(SHIFT_TAB);
    assert.equal(await onLanguageSelect(launcher), true);

    const height = await launcher.execute(`return document.querySelector("[data-level=error]").getBoundingClientRect().height / innerHeight`);
    assert.ok(height < 0.25, `the toast takes ${Math.round(height * 100)} % of the window's height`);
    assert.deepEqual(await toastCloses(launcher), [{ onScreen: true, usable: true }]);
    assert.equal(await launcher.execute(`return document.querySelector("[data-level=error] p").tabIndex`), 0);
    await launcher.clickCentre("the toast's ✕", `return document.querySelector("[data-toast-close]")`);
    await launcher.waitFor("no toast", "return document.querySelectorAll('[data-level]').length === 0", 5000);
    assert.equal(await onLanguageSelect(launcher), true);
    await launcher.pressKeys(KEYS.escape);
    await dialogGone(launcher);
    launcher.assertNoPageErrors();
  });

  await checks.check("many toasts: repeats merge, a few show, each ✕ on screen, and the main action and the tabs stay clickable", async () => {
    assert.deepEqual(await launcher.toasts(), []);
    const repeated = "Could not open the website's sign-in page";
    for (let i = 0; i < 15; i++) await sendToast(launcher, "error", repeated);
    for (let i = 1; i <= 12; i++) await sendToast(launcher, "warning", `Notice ${i}: ${"more words ".repeat(40)}`);
    await launcher.waitFor("the last toast", "return document.body.innerText.includes('Notice 12') || null");
    const shown = await launcher.toasts();
    assert.ok(shown.length <= 3, `${shown.length} toasts shown at once`);
    assert.deepEqual((await toastCloses(launcher)).filter((b) => !b.onScreen || !b.usable), []);

    const covered = await launcher.execute(`return Array.from(document.querySelectorAll("[data-testid=main-action], [role=tab]"))
        .filter((el) => {
          const r = el.getBoundingClientRect();
          return !el.contains(document.elementFromPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
        })
        .map((el) => el.textContent.trim())`);
    assert.deepEqual(covered, []);
    // A long text that scrolls takes the focus and scrolls by the arrow keys.
    await launcher.execute(`document.querySelector("[data-level] p").focus(); return null`);
    await launcher.pressKeys(KEYS.down, KEYS.down);
    await launcher.waitFor("the text to scroll", `return document.activeElement.scrollTop > 0 || null`, 5000);
    await launcher.clickCentre("the News tab", `return document.getElementById("game-tab-news")`);
    await launcher.waitFor("the News tab open", `return document.getElementById("game-tab-news").getAttribute("aria-selected") === "true" || null`, 5000);

    // Each ✕ pressed by pointer, the newest first, until none is left: twelve
    // notices and one toast for the fifteen repeats.
    const newest = `const all = document.querySelectorAll("[data-level]");
      const t = all[all.length - 1];
      return t ? t.querySelector("p").textContent.slice(0, 9) + (t.querySelector("[data-testid=toast-count]")?.textContent ?? "") : null`;
    const closed = [];
    for (let last = await launcher.execute(newest); last !== null && closed.length < 20; ) {
      assert.deepEqual((await toastCloses(launcher)).filter((b) => !b.onScreen || !b.usable), []);
      await launcher.clickCentre("the newest toast's ✕", `const all = document.querySelectorAll("[data-toast-close]"); return all[all.length - 1]`);
      closed.push(last);
      last = await launcher.waitFor("the toast to go", `const now = (() => { ${newest} })(); return now === arguments[0] ? null : { now }`, 5000, [last]).then((r) => r.now);
    }
    assert.equal(closed.length, 13);
    assert.equal(closed.at(-1), "Could not×15");
    launcher.assertNoPageErrors();
  });
} finally {
  await launcher.close();
  launcher.home.remove();
  await updates.close();
}

checks.finish();
