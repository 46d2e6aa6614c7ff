// The page frame through the real window: start-up online and offline, the
// update progress bar fed by a real update from the stand-in update service,
// and the language kept across a restart. Run inside a private network
// namespace (the stand-in listens on the build's fixed update-service port):
//   node frame.mjs LAUNCHER MAKE_SIGNED_ARCHIVE UPDATE_ORIGIN PRIMARY_KEY_HEX LEGACY_KEY_HEX
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { gameFolder as gameFolderIn, signedArchive as signedArchiveIn } from "./game_files.mjs";
import { startUpdateService } from "./fake_update_service.mjs";
import { bundle, Checks, freshHome, KEYS, Launcher, requireDisplay, sleep } from "./harness.mjs";

const [binary, makeArchive, origin, primaryKey, legacyKey, pageDist] = process.argv.slice(2);
if (!pageDist) {
  console.error("usage: node frame.mjs LAUNCHER MAKE_SIGNED_ARCHIVE UPDATE_ORIGIN PRIMARY_KEY_HEX LEGACY_KEY_HEX PAGE_DIST");
  process.exit(2);
}
requireDisplay("frame");

const en = bundle("en");
const de = bundle("de");

const checks = new Checks();
const work = freshHome();

const signedArchive = (name) => signedArchiveIn(makeArchive, work.home, name, 2 << 20);
const gameFolder = (name, exe) => gameFolderIn(work.home, name, exe);

// Records the update events the page receives and every text and progress value
// its update bar shows. Events can follow each other faster than the page
// renders, so the bar may skip a step, but never shows one out of order.
const RECORD_UPDATE_BAR = `
  const done = arguments[arguments.length - 1];
  window.__updateBar = [];
  window.__updateEvents = [];
  const note = () => {
    const bar = document.querySelector("[data-testid=update-bar]");
    const text = bar ? bar.querySelector("[data-testid=update-text]").textContent : null;
    const track = bar ? bar.querySelector("[role=progressbar]") : null;
    const entry = { text, progress: track ? Number(track.getAttribute("aria-valuenow")) : null };
    const last = window.__updateBar[window.__updateBar.length - 1];
    if (!last || last.text !== entry.text || last.progress !== entry.progress) window.__updateBar.push(entry);
  };
  new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
  window.__KV__.listen("update_progress", (e) => window.__updateEvents.push(e.payload)).then(() => done(null));`;

const OFFLINE = en["notification.offline_mode"];

const offline = new Launcher(binary, freshHome());
try {
  await checks.check("offline start shows one error toast with the offline text", async () => {
    await offline.open();
    await offline.waitFor("the start-up toast", "return document.querySelectorAll('[data-level]').length > 0");
    await sleep(500);
    assert.deepEqual(await offline.toasts(), [{ level: "error", text: OFFLINE }]);
    offline.assertNoPageErrors();
  });

  // A click on the ✕ of the toast showing `text`: the toast goes, and the one
  // open dialog stays, with the focus where it was.
  const closeToastOverDialog = async (text) => {
    const focus = await offline.focus();
    assert.equal(focus.inDialog, true);
    const toast = `Array.from(document.querySelectorAll("[data-level]")).find((t) => t.querySelector("p").textContent === arguments[0])`;
    await offline.clickCentre("the toast's close button", `const t = ${toast}; return t && t.querySelector("button")`, [text]);
    await offline.waitFor("the toast to go", `return !${toast}`, 5000, [text]);
    // Long enough for a dialog closed by the same click to have gone.
    await sleep(500);
    assert.equal(await offline.execute("return document.querySelectorAll('[role=dialog]').length"), 1);
    assert.deepEqual(await offline.focus(), focus);
  };
  const dialogFocused = `return !!document.activeElement.closest("[role=dialog]")`;

  // The start-up notice reaches the page after the sign-in prompt of a fresh
  // home has opened.
  await checks.check("a click on the offline toast's ✕ leaves the start-up prompt open with its focus, not dismissed", async () => {
    await offline.waitFor("the focus in the sign-in prompt", dialogFocused);
    await closeToastOverDialog(OFFLINE);
    assert.deepEqual(await offline.invoke("get_launcher_login_prompt_dismissed", {}), { ok: true, value: false });
    offline.assertNoPageErrors();
  });

  await checks.check("a toast that arrives while the settings are open closes by its ✕ and leaves them open with their focus", async () => {
    // The settings open over no dialog and no toast.
    await offline.pressKeys(KEYS.escape);
    await offline.waitFor("the prompt to close", "return !document.querySelector('[role=dialog]')", 5000);
    await offline.execute(`document.querySelectorAll("[data-level] button").forEach((b) => b.click()); return null`);
    await offline.clickCentre(
      "the settings button",
      `return Array.from(document.querySelectorAll("aside button")).find((b) => b.getAttribute("aria-label") === arguments[0])`,
      [en["common.settings"]],
    );
    await offline.waitFor("the focus in the settings", `${dialogFocused} && !!document.getElementById("language-select")`);
    await offline.invoke("event:emit", { event: "app_notification", payload: { level: "info", message: "probe" } });
    await closeToastOverDialog("probe");
    await offline.pressKeys(KEYS.escape);
    await offline.waitFor("the settings to close", "return !document.querySelector('[role=dialog]')", 5000);
    offline.assertNoPageErrors();
  });

  await checks.check("the page's console errors reach the test", async () => {
    await offline.execute("console.error('probe ' + 'error'); return null");
    await offline.waitFor("the probe", "return true");
    for (let i = 0; i < 40 && offline.pageErrors.length === 0; i++) await sleep(50);
    assert.equal(offline.pageErrors.length, 1, offline.output.slice(-5).join("\n"));
    assert.match(offline.pageErrors.splice(0)[0], /probe error/);
  });

  await checks.check("a reload in the same process shows no second toast", async () => {
    await offline.reload();
    await sleep(1500);
    assert.deepEqual(await offline.toasts(), []);
    offline.assertNoPageErrors();
  });
} finally {
  await offline.close();
  offline.home.remove();
}

const good = signedArchive("good.zip");
// Test builds let the window trust the test signer's key; other builds need it among their own keys.
if (process.env.KV_E2E_TEST_HOOKS === "1") process.env.KV_TEST_GAME_UPDATE_KEY = good.publicKey;
const keyKnown =
  process.env.KV_E2E_TEST_HOOKS === "1" || [primaryKey, legacyKey].map((k) => k.toLowerCase()).includes(good.publicKey);
const service = await startUpdateService(origin, {
  updates: {
    grid: { version: "2.0.0", bytes: good.bytes, sha256: good.sha256 },
    singularity: { version: "2.0.0", bytes: good.bytes, sha256: "0".repeat(64) },
  },
});
const online = new Launcher(binary, freshHome());
try {
  await checks.check("online start shows the frame in the dark theme with no toast and no broken picture", async () => {
    await online.open();
    await sleep(1000);
    assert.deepEqual(await online.toasts(), []);
    const theme = await online.execute(`
      const probe = document.createElement("div");
      probe.style.backgroundColor = "var(--color-gray-900)";
      document.body.appendChild(probe);
      const want = getComputedStyle(probe).backgroundColor;
      probe.remove();
      const frame = getComputedStyle(document.querySelector("#root > div"));
      return { want, background: frame.backgroundColor, color: frame.color,
               height: document.querySelector("#root > div").getBoundingClientRect().height, window: innerHeight };`);
    assert.notEqual(theme.want, "rgba(0, 0, 0, 0)");
    assert.equal(theme.background, theme.want);
    assert.equal(theme.color, "rgb(255, 255, 255)");
    assert.equal(theme.height, theme.window);
    assert.deepEqual(await online.brokenImages(), []);
    online.assertNoPageErrors();
  });

  await checks.check("every picture the page ships decodes in the engine", async () => {
    const dist = pageDist;
    const pictures = readdirSync(dist, { recursive: true })
      .filter((f) => /\.(png|jpe?g|svg)$/.test(f))
      .map((f) => "/" + f.split("\\").join("/"));
    assert.ok(pictures.length >= 50, `only ${pictures.length} pictures in ${dist}`);
    const failed = await online.driver.executeAsync(
      `const [paths, done] = arguments;
       Promise.all(paths.map((path) => new Promise((resolve) => {
         const img = new Image();
         img.onload = () => resolve(img.naturalWidth > 0 && img.naturalHeight > 0 ? null : path);
         img.onerror = () => resolve(path);
         img.src = path;
       }))).then((results) => done(results.filter(Boolean)));`,
      [pictures],
    );
    assert.deepEqual(failed, []);
    online.assertNoPageErrors();
  });

  const updateChecks = async () => {
    await checks.check("an update shows its steps and progress, then Done closes the bar", async () => {
      const path = gameFolder("grid", "Grid.exe");
      const saved = await online.invoke("set_game_install_dir", { id: "grid", path, allowUnsupportedVersion: true });
      assert.equal(saved.ok, true, JSON.stringify(saved));
      await online.driver.executeAsync(RECORD_UPDATE_BAR);
      const result = await online.invoke("update_game", { gameId: "grid" });
      assert.deepEqual(result, { ok: true, value: null });
      const doneAt = Date.now();
      await sleep(200);
      const STEPS = ["CheckingVersion", "Downloading", "VerifyingChecksum", "VerifyingSignature", "Unpacking", "Installing", "Finalizing", "Done"];
      const events = await online.execute("return window.__updateEvents");
      assert.deepEqual([...new Set(events.map((e) => e.step))], STEPS);
      assert.ok(events.every((e) => e.game_id === "grid" && e.error === null));

      const shown = await online.execute("return window.__updateBar");
      const text = (name) => en[`update.step.${name}`] ?? name;
      const order = shown.filter((s) => s.text).map((s) => STEPS.findIndex((name) => text(name) === s.text));
      assert.ok(!order.includes(-1), `unknown text on the bar: ${JSON.stringify(shown)}`);
      assert.deepEqual(order, [...order].sort((a, b) => a - b), `steps out of order: ${JSON.stringify(shown)}`);
      assert.equal(shown.at(-1).text, "Done");
      const progress = shown.filter((s) => s.text === text("Downloading")).map((s) => s.progress);
      assert.ok(progress.some((p) => p > 0 && p < 100), `no progress between 0 and 100: ${JSON.stringify(shown)}`);
      assert.deepEqual(progress, [...progress].sort((a, b) => a - b));
      assert.equal(readFileSync(join(path, "Grid.exe"), "utf8"), "MZ bench");
      // Still shown shortly after Done, gone once 3 s have passed.
      assert.equal(await online.execute("return !!document.querySelector('[data-testid=update-bar]')"), true);
      await online.waitFor("the bar to close", "return !document.querySelector('[data-testid=update-bar]')", 6000);
      assert.ok(Date.now() - doneAt >= 2500, "the bar closed before its 3 s");
      online.assertNoPageErrors();
    });
  };
  if (keyKnown) await updateChecks();
  else checks.skip("an update shows its steps and progress, then Done closes the bar", "the build's update keys do not include the test key");

  await checks.check("a failed update keeps its error on the bar until it is closed", async () => {
    const path = gameFolder("singularity", "Singularity.exe");
    const saved = await online.invoke("set_game_install_dir", { id: "singularity", path, allowUnsupportedVersion: true });
    assert.equal(saved.ok, true, JSON.stringify(saved));
    const result = await online.invoke("update_game", { gameId: "singularity" });
    assert.deepEqual(result, { ok: false, error: "checksum verification failed" });
    const text = () => online.execute("const t = document.querySelector('[data-testid=update-text]'); return t && t.textContent");
    // The bar follows the update's events, which may reach the page just after the command's answer.
    await online.waitFor(
      "the error on the bar",
      "const t = document.querySelector('[data-testid=update-text]'); return t && t.textContent === 'checksum verification failed'",
      3000,
    );
    await sleep(4000);
    assert.equal(await text(), "checksum verification failed");
    assert.equal(await online.execute("return !!document.querySelector('[data-testid=update-bar] [role=progressbar]')"), false);
    await online.execute(
      `document.querySelector("[data-testid=update-bar] button[aria-label='${en["common.close"]}']").click(); return null`,
    );
    await online.waitFor("the bar to close", "return !document.querySelector('[data-testid=update-bar]')", 2000);
    online.assertNoPageErrors();
  });

  // The label of a toast's close button shows the page's language.
  // Right after a restart the page may not have subscribed to notifications
  // yet, and an event sent before that is gone: send until a toast shows.
  const closeLabel = async () => {
    let label = null;
    for (let i = 0; i < 15 && !label; i++) {
      await online.invoke("event:emit", { event: "app_notification", payload: { level: "info", message: "probe" } });
      label = await online
        .waitFor("the probe toast", `const b = document.querySelector("[data-level] button"); return b && b.getAttribute("aria-label")`, 1000)
        .catch(() => null);
    }
    assert.ok(label, "no probe toast");
    await sleep(200);
    await online.execute(`document.querySelectorAll("[data-level] button").forEach((b) => b.click()); return null`);
    return label;
  };

  await checks.check("a switch to German shows German and survives a restart", async () => {
    assert.equal(await closeLabel(), en["a11y.close_notification"]);
    assert.deepEqual(await online.invoke("set_locale_preference", { locale: "de" }), { ok: true, value: "de" });
    await online.waitFor(
      "German",
      `const b = document.querySelector("[data-level] button");
       return !b || b.getAttribute("aria-label") === ${JSON.stringify(de["a11y.close_notification"])}`,
    );
    assert.equal(await closeLabel(), de["a11y.close_notification"]);
    await online.reopen();
    assert.equal(await closeLabel(), de["a11y.close_notification"]);
    online.assertNoPageErrors();
  });

  await checks.check("a switch back to English survives a restart", async () => {
    assert.deepEqual(await online.invoke("set_locale_preference", { locale: "en" }), { ok: true, value: "en" });
    await sleep(300);
    assert.equal(await closeLabel(), en["a11y.close_notification"]);
    await online.reopen();
    assert.equal(await closeLabel(), en["a11y.close_notification"]);
    online.assertNoPageErrors();
  });
} finally {
  await online.close();
  online.home.remove();
  await service.close();
  work.remove();
}

checks.finish();
