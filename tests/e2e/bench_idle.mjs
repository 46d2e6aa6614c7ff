// What the launcher's whole process tree (launcher, web and network processes)
// burns while nothing happens, in each state a user leaves the window in: the
// window is driven there through WebKitWebDriver, left alone for a moment, then
// its CPU time is counted over a quiet stretch. Offline first (nothing on the
// service ports), then online against the stand-in services on the build's
// origins (the game services answer below the website's origin). Run inside a
// private network namespace under a display (scripts/bench_window.sh does both):
//   node bench_idle.mjs LAUNCHER UPDATE_ORIGIN WEBSITE_ORIGIN [SECONDS]
import { readFileSync } from "node:fs";
import { startGameServices } from "./fake_game_services.mjs";
import { gameFolder } from "./game_files.mjs";
import { startUpdateService } from "./fake_update_service.mjs";
import { bundle, clickButton, freshHome, Launcher, sleep } from "./harness.mjs";
import { descendants } from "./webdriver.mjs";

const [binary, updateOrigin, gameServicesOrigin, secondsArg] = process.argv.slice(2);
const SECONDS = Number(secondsArg || 20);
// Longer than the page's quiet stretch after the last input (markWhenAway.ts),
// so each state is measured as a user leaves it.
const SETTLE_MS = 7000;
const en = bundle("en");
const TICKS_PER_SECOND = 100;

// CPU ticks (user + system) of the launcher's process tree; the driver itself is left out.
function treeTicks(driverPid) {
  let ticks = 0;
  for (const pid of descendants(driverPid)) {
    try {
      const fields = readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ");
      ticks += Number(fields[11]) + Number(fields[12]);
    } catch {
      // ended meanwhile
    }
  }
  return ticks;
}

const results = [];
async function measure(launcher, state) {
  await sleep(SETTLE_MS);
  const seen = await launcher.execute(
    "return { focus: document.hasFocus(), visible: document.visibilityState, dialogs: document.querySelectorAll('[role=dialog]').length }",
  );
  const t0 = treeTicks(launcher.driver.child.pid);
  await sleep(SECONDS * 1000);
  const t1 = treeTicks(launcher.driver.child.pid);
  const percent = (100 * (t1 - t0)) / (SECONDS * TICKS_PER_SECOND);
  results.push({ state, percent });
  console.log(
    `idle ${state}: ${percent.toFixed(1)} % of one core over ${SECONDS} s ` +
      `(page focused ${seen.focus}, ${seen.visible}, ${seen.dialogs} dialog(s))`,
  );
}

const pressTab = (l, label) =>
  l.waitFor(
    `the tab ${label}`,
    `const tab = Array.from(document.querySelectorAll("[role=tab]")).find((t) => t.textContent.trim() === arguments[0]);
     if (!tab) return null;
     tab.click();
     return true;`,
    15000,
    [label],
  );
const waitNoDialog = (l) => l.waitFor("the dialog to close", "return !document.querySelector('[role=dialog]')", 5000);
const closeToasts = (l) =>
  l.execute(
    `document.querySelectorAll("[data-level] button").forEach((b) => b.click());
     return null`,
  );

async function offlineStates() {
  const home = freshHome();
  const l = new Launcher(binary, home);
  try {
    await l.open();
    await l.waitFor("the sign-in prompt", "return !!document.querySelector('[role=dialog]')");
    await measure(l, "offline, sign-in prompt open");
    await l.skipSignInPrompt();
    await l.waitFor("the offline toast", "return document.querySelectorAll('[data-level]').length > 0");
    await measure(l, "offline, game view, toast shown");
    await closeToasts(l);
    await measure(l, "offline, game view, sessions tab");
    // For comparison: the same view while a user moves the pointer over it.
    await l.execute("window.__moving = setInterval(() => window.dispatchEvent(new PointerEvent('pointermove')), 1000); return null");
    await measure(l, "offline, game view, in use (pointer moving)");
    await l.execute("clearInterval(window.__moving); return null");
    for (const tab of ["tabs.news", "tabs.faq", "tabs.help"]) {
      await pressTab(l, en[tab]);
      await measure(l, `offline, game view, ${en[tab]} tab`);
    }
    await pressTab(l, en["tabs.sessions"]);
    await clickButton(l, en["common.settings"]);
    await measure(l, "offline, settings open");
    await l.execute("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })); return null");
    await waitNoDialog(l);
    await clickButton(l, en["a11y.collapse_sidebar"]);
    await measure(l, "offline, sidebar collapsed");
    await clickButton(l, en["a11y.expand_sidebar"]);
    // An update that failed leaves its bar at rest until it is closed.
    await l.execute(
      `window.__KV__._deliver("update_progress", { game_id: "grid", step: "Done", progress: 100, error: "Signature check failed" });
       return null`,
    );
    await l.waitFor("the update bar", "return !!document.querySelector('[data-testid=update-bar]')");
    await measure(l, "offline, update bar at rest (failed)");
    await l.execute(`document.querySelector("[data-testid=update-bar] button")?.click(); return null`);
  } finally {
    await l.close();
    home.remove();
  }
}

async function onlineStates() {
  const service = await startUpdateService(updateOrigin);
  const gameServices = await startGameServices(gameServicesOrigin);
  const home = freshHome();
  // Builds with the test hooks answer the folder picker from the environment,
  // which reaches the install dialog for an unsupported game build.
  home.env.KV_TEST_PICK_FOLDER = gameFolder(home.home, "wfc", "TWFC.exe");
  const l = new Launcher(binary, home);
  try {
    await l.open();
    await l.skipSignInPrompt();
    await l.waitFor("the player count", "return !document.querySelector('[data-testid=online-loading]')");
    await measure(l, "online, game view, sessions tab");
    await pressTab(l, en["tabs.news"]);
    await measure(l, "online, game view, news tab");
    if (readFileSync(binary).includes("KV_TEST_PICK_FOLDER")) {
      await l.waitFor(
        "the game",
        `const img = Array.from(document.querySelectorAll("nav img")).find((i) => i.alt === arguments[0]);
         if (!img) return null;
         img.closest("button").click();
         return true;`,
        15000,
        ["Transformers: War for Cybertron icon"],
      );
      await clickButton(l, en["game.find"]);
      await l.waitFor("the install dialog", "return !!document.querySelector('[role=dialog]')");
      await measure(l, "online, install dialog open");
    } else {
      console.log("idle online, install dialog open: skipped (this build has no scripted folder picker)");
    }
  } finally {
    await l.close();
    home.remove();
    await service.close();
    await gameServices.close();
  }
}

await offlineStates();
await onlineStates();
const worst = results.filter((r) => !r.state.includes("in use")).reduce((a, b) => (b.percent > a.percent ? b : a));
console.log(`idle worst: ${worst.state}, ${worst.percent.toFixed(1)} % of one core (aim: at most 1 %)`);
process.exit(0);
