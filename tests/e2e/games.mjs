// The game list and the game view through the real window against the stand-in
// update service: list order and pictures, a favourite across a restart, the
// install-folder flows through the test build's scripted folder picker, an
// update from the hero, clearing the launcher entry and starting a game
// through a stand-in `wine` that records its call. Run inside a private
// network namespace (the stand-in listens on the build's update-service port):
//   node games.mjs LAUNCHER MAKE_SIGNED_ARCHIVE UPDATE_ORIGIN PRIMARY_KEY_HEX LEGACY_KEY_HEX
import assert from "node:assert/strict";
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { gameFolder as gameFolderIn, signedArchive as signedArchiveIn } from "./game_files.mjs";
import { startUpdateService } from "./fake_update_service.mjs";
import { bundle, Checks, freshHome, Launcher, requireDisplay, sleep } from "./harness.mjs";
import { titleTables } from "./titles.mjs";

const [binary, makeArchive, origin, primaryKey, legacyKey] = process.argv.slice(2);
if (!legacyKey) {
  console.error("usage: node games.mjs LAUNCHER MAKE_SIGNED_ARCHIVE UPDATE_ORIGIN PRIMARY_KEY_HEX LEGACY_KEY_HEX");
  process.exit(2);
}
requireDisplay("games");

const en = bundle("en");
// A hero line: the label with the colon the bundle gives it, a blank, the value.
const field = (key, value) => `${en["common.label"].replace("{{label}}", en[key])} ${value}`;

// The game list's rows, in their order, and each title's name, as the
// launcher's title table has them.
const tables = titleTables();
const GAME_IDS = tables.listed;
const NAMES = Object.fromEntries(tables.titles.map((t) => [t.slug, t.name]));

const checks = new Checks();
const work = freshHome();

const signedArchive = (name) => signedArchiveIn(makeArchive, work.home, name, 1 << 20);
const gameFolder = (name, exe) => gameFolderIn(work.home, name, exe);

// Stands in for wine: records its working folder and arguments, one line per call.
const wineCalls = join(work.home, "wine-calls.txt");
const bin = join(work.home, "bin");
mkdirSync(bin);
writeFileSync(join(bin, "wine"), `#!/bin/sh\nprintf '%s|%s\\n' "$PWD" "$*" >> '${wineCalls}'\n`);
chmodSync(join(bin, "wine"), 0o755);

// Only test builds answer the folder picker from the environment; elsewhere
// the real dialog would wait for a user.
const scriptedPicker = readFileSync(binary).includes("KV_TEST_PICK_FOLDER");

// --- page helpers, run inside the window ---

const rows = (l) =>
  l.execute(`return Array.from(document.querySelectorAll("nav li button")).map((b) => b.textContent.trim())`);

const selectedRow = (l) => l.execute(`const b = document.querySelector("nav li button[aria-current=true]"); return b && b.textContent.trim()`);

// Presses the visible button whose accessible label or text is `name`, once
// it is there.
async function press(l, name) {
  const outcome = await l.waitFor(
    `the button ${JSON.stringify(name)}`,
    `const name = arguments[0];
     const b = Array.from(document.querySelectorAll("button")).find((el) =>
       el.getClientRects().length > 0 && (el.getAttribute("aria-label") === name || el.textContent.trim() === name));
     if (!b) return null;
     if (b.disabled) return "disabled";
     b.click();
     return "pressed";`,
    5000,
    [name],
  );
  assert.equal(outcome, "pressed", `button ${JSON.stringify(name)}`);
}

async function selectGame(l, id) {
  await press(l, NAMES[id]);
  await l.waitFor(`${id} in the hero`, `return document.querySelector("h1")?.textContent === ${JSON.stringify(NAMES[id])}`);
}

const mainAction = (l) => l.execute(`const b = document.querySelector("[data-testid=main-action]"); return b && b.textContent`);
const metadata = (l) => l.execute(`return document.querySelector("[data-purpose=hero-metadata]").textContent`);
const dialogTitle = (l) => l.execute(`const d = document.querySelector("[role=dialog] h2"); return d && d.textContent`);

const waitMainAction = (l, label, timeoutMs) =>
  l.waitFor(`the main action ${label}`, `return document.querySelector("[data-testid=main-action]")?.textContent === ${JSON.stringify(label)}`, timeoutMs);
const waitDialog = (l, title) =>
  l.waitFor(`the dialog ${title}`, `return document.querySelector("[role=dialog] h2")?.textContent === ${JSON.stringify(title)}`);
const waitNoDialog = (l) => l.waitFor("the dialog to close", `return !document.querySelector("[role=dialog]")`, 5000);
const waitToast = (l, text) =>
  l.waitFor(`the toast ${text}`, `return Array.from(document.querySelectorAll("[data-level] p")).some((p) => p.textContent === ${JSON.stringify(text)})`);

const games = {
  grid: gameFolder("grid", "Grid.exe"),
  wfc: gameFolder("wfc", "TWFC.exe"),
};

const good = signedArchive("good.zip");
// Test builds let the window trust the test signer's key; other builds need it among their own keys.
if (process.env.KV_E2E_TEST_HOOKS === "1") process.env.KV_TEST_GAME_UPDATE_KEY = good.publicKey;
const keyKnown =
  process.env.KV_E2E_TEST_HOOKS === "1" || [primaryKey, legacyKey].map((k) => k.toLowerCase()).includes(good.publicKey);
const service = await startUpdateService(origin, {
  updates: keyKnown ? { grid: { version: "2.0.0", bytes: good.bytes, sha256: good.sha256 } } : {},
});

const home = freshHome();
home.env.PATH = `${bin}:${process.env.PATH}`;
home.env.KV_TEST_PICK_FOLDER = games.grid;
const l = new Launcher(binary, home);

try {
  await l.open();
  await l.skipSignInPrompt();

  await checks.check("the sidebar lists the eight games in order with no broken picture", async () => {
    await l.waitFor("the game list", `return document.querySelectorAll("nav li button").length === 8`);
    assert.deepEqual(await rows(l), GAME_IDS.map((id) => NAMES[id]));
    assert.equal(await selectedRow(l), NAMES[GAME_IDS[0]]);
    assert.deepEqual(await l.brokenImages(), []);
    const hero = await l.execute(`return getComputedStyle(document.querySelector("[data-purpose=hero-section]")).backgroundImage`);
    assert.match(hero, /url\(".*\/assets\/tom_clancys_ghost_recon_future_soldier-Um1FKbYI\.png"\)/);
    l.assertNoPageErrors();
  });

  await checks.check("a favourite moves to the top and stays there after a restart", async () => {
    await selectGame(l, "singularity");
    await press(l, en["game.add_to_favorites"]);
    await l.waitFor("Singularity on top", `return document.querySelector("nav li button").textContent.trim() === "Singularity"`);
    await l.reopen();
    await l.waitFor("the game list", `return document.querySelectorAll("nav li button").length === 8`);
    const order = await rows(l);
    assert.equal(order[0], "Singularity");
    assert.deepEqual(order.slice(1), GAME_IDS.filter((id) => id !== "singularity").map((id) => NAMES[id]));
    await press(l, NAMES.singularity);
    const star = await l.execute(`return document.querySelector("[data-purpose=hero-actions-right] button[aria-pressed]").getAttribute("aria-label")`);
    assert.equal(star, en["game.remove_from_favorites"]);
    l.assertNoPageErrors();
  });

  const installByHand = "install by hand: success toast, installed, the path in the info box, then Update client files";
  if (scriptedPicker) {
    await checks.check(installByHand, async () => {
      await selectGame(l, "grid");
      assert.equal(await mainAction(l), en["game.find"]);
      await press(l, en["game.find"]);
      await waitToast(l, en["notification.install_updated"]);
      await waitMainAction(l, keyKnown ? en["game.update_client_files"] : en["game.start"]);
      const meta = await metadata(l);
      assert.ok(meta.includes(field("game.installed", en["common.yes"])), meta);
      assert.ok(meta.includes(games.grid), meta);
      assert.equal(await dialogTitle(l), null);
      l.assertNoPageErrors();
    });
  } else {
    checks.skip(installByHand, "this build has no scripted folder picker");
    const saved = await l.invoke("set_game_install_dir", { id: "grid", path: games.grid });
    assert.equal(saved.ok, true, JSON.stringify(saved));
    await l.reload();
  }

  const update = "an update from the hero runs to Start";
  if (keyKnown) {
    await checks.check(update, async () => {
      await selectGame(l, "grid");
      await waitMainAction(l, en["game.update_client_files"]);
      await press(l, en["game.update_client_files"]);
      // A second press while it runs finds the action disabled.
      assert.equal(await l.execute(`return document.querySelector("[data-testid=main-action]").disabled`), true);
      await waitMainAction(l, en["game.start"], 60000);
      assert.equal(readFileSync(join(games.grid, "Grid.exe"), "utf8"), "MZ bench");
      assert.ok((await metadata(l)).includes(field("game.version", "2.0.0")));
      l.assertNoPageErrors();
    });
  } else {
    checks.skip(update, "the build's update keys do not include the test key");
  }

  await checks.check("Start runs the game's executable through wine in its folder", async () => {
    await selectGame(l, "grid");
    await waitMainAction(l, en["game.start"]);
    await press(l, en["game.start"]);
    const deadline = Date.now() + 10000;
    while (!existsSync(wineCalls) && Date.now() < deadline) await sleep(50);
    const calls = readFileSync(wineCalls, "utf8").trim().split("\n");
    assert.equal(calls.length, 1);
    const [cwd, args] = calls[0].split("|");
    assert.equal(cwd, games.grid);
    assert.equal(args, join(games.grid, "Grid.exe"));
    l.assertNoPageErrors();
  });

  await checks.check("clearing the launcher entry from the tools menu brings back Find", async () => {
    await selectGame(l, "grid");
    await press(l, en["game.tools"]);
    await press(l, en["game.clear_launcher_db_entry"]);
    await waitToast(l, "Game entry cleared");
    await waitMainAction(l, en["game.find"]);
    const meta = await metadata(l);
    assert.ok(meta.includes(field("game.installed", en["common.no"])), meta);
    assert.ok(meta.includes(field("game.version", "-")), meta);
    assert.equal(await l.execute(`return document.querySelectorAll("[role=menuitem]").length`), 0);
    l.assertNoPageErrors();
  });

  const unsupported = "an unsupported build asks: No keeps Find, Yes saves";
  const cancel = "closing the folder picker shows nothing";
  if (scriptedPicker) {
    await checks.check(unsupported, async () => {
      home.env.KV_TEST_PICK_FOLDER = games.wfc;
      await l.reopen();
      await selectGame(l, "transformers_war_for_cybertron");
      await press(l, en["game.find"]);
      await waitDialog(l, en["modal.unsupported_game_binary_title"]);
      const body = await l.execute(`return document.querySelector("[role=dialog] p").textContent`);
      assert.equal(body, en["modal.unsupported_game_binary_body"].replace("{{exeName}}", "TWFC.exe"));
      await press(l, en["common.no"]);
      await waitNoDialog(l);
      assert.equal(await mainAction(l), en["game.find"]);

      await press(l, en["game.find"]);
      await waitDialog(l, en["modal.unsupported_game_binary_title"]);
      await press(l, en["common.yes"]);
      await waitToast(l, en["notification.install_saved"].replace("{{gameName}}", NAMES.transformers_war_for_cybertron));
      await waitNoDialog(l);
      await waitMainAction(l, en["game.start"]);
      assert.ok((await metadata(l)).includes(games.wfc));
      l.assertNoPageErrors();
    });

    await checks.check(cancel, async () => {
      home.env.KV_TEST_PICK_FOLDER = "cancel";
      await l.reopen();
      await selectGame(l, "guitar_hero_3");
      await press(l, en["game.find"]);
      await sleep(1500);
      assert.deepEqual(await l.toasts(), []);
      assert.equal(await dialogTitle(l), null);
      assert.equal(await mainAction(l), en["game.find"]);
      l.assertNoPageErrors();
    });
  } else {
    checks.skip(unsupported, "this build has no scripted folder picker");
    checks.skip(cancel, "this build has no scripted folder picker");
  }
} catch (e) {
  await checks.check("the window opens", () => {
    throw e;
  });
} finally {
  await l.close();
  home.remove();
  await service.close();
  work.remove();
}

checks.finish();
