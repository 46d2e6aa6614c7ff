// The page by keyboard alone in the real window, with real key presses: Tab and
// Shift+Tab stay inside an open dialog, the focus comes back where the user
// was when it closes, and the tools menu and the game view's tabs answer the
// arrow keys. Against the stand-in update service, so the game list shows.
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
} finally {
  await launcher.close();
  launcher.home.remove();
  await updates.close();
}

checks.finish();
