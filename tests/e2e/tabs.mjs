// The game view's tabs, the sign-in prompt, the settings and the account
// through the real window, against stand-ins of the update service and the
// game-services API on the build's origins (the game services answer below the
// website's origin). Run inside a private network namespace:
//   node tabs.mjs LAUNCHER UPDATE_ORIGIN WEBSITE_ORIGIN
import assert from "node:assert/strict";
import { startGameServices } from "./fake_game_services.mjs";
import { startUpdateService } from "./fake_update_service.mjs";
import { bundle, Checks, clickButton, freshHome, KEYS, Launcher, requireDisplay, sleep } from "./harness.mjs";

const [binary, updateOrigin, gameServicesOrigin] = process.argv.slice(2);
if (!updateOrigin) {
  console.error("usage: node tabs.mjs LAUNCHER UPDATE_ORIGIN [WEBSITE_ORIGIN]");
  process.exit(2);
}
requireDisplay("tabs");

const en = bundle("en");
const de = bundle("de");
// English last: the checks after the one that goes through them all read English.
const LANGUAGES = ["de", "es", "fr", "it", "ru", "en"];

const checks = new Checks();

// Selects a game in the sidebar by its display name.
function selectGame(launcher, name) {
  return launcher.waitFor(
    `the game ${name}`,
    `const img = Array.from(document.querySelectorAll("nav img")).find((i) => i.alt === ${JSON.stringify(`${name} icon`)});
     if (!img) return null;
     img.closest("button").click();
     return true;`,
  );
}

function openTab(launcher, label) {
  return launcher.waitFor(
    `the tab ${label}`,
    `const tab = Array.from(document.querySelectorAll("[role=tab]")).find((t) => t.textContent.trim() === ${JSON.stringify(label)});
     if (!tab) return null;
     tab.click();
     return true;`,
  );
}

// Chooses a language in the settings dialog as a user would, then closes it
// with Escape. `settingsLabel` is the settings button's label in the language
// shown before.
async function chooseLanguage(launcher, settingsLabel, code) {
  await clickButton(launcher, settingsLabel);
  await launcher.waitFor(
    "the language select",
    `const select = document.getElementById("language-select");
     if (!select) return null;
     Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(select, ${JSON.stringify(code)});
     select.dispatchEvent(new Event("change", { bubbles: true }));
     return true;`,
  );
  await launcher.waitFor(
    "the saved choice",
    `const select = document.getElementById("language-select"); return select && select.value === ${JSON.stringify(code)}`,
  );
  // The native side stores the choice on a task of its own; articles read before it lands
  // would still come in the old language.
  for (let tries = 0; ; tries++) {
    const saved = await launcher.invoke("get_locale_preference", {});
    if (saved.ok && saved.value === code) break;
    assert.ok(tries < 100, `the stored language is ${JSON.stringify(saved)}, not ${code}`);
    await sleep(50);
  }
  await launcher.execute(`window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })); return null`);
  await launcher.waitFor("the settings to close", "return !document.getElementById('language-select')", 5000);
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

const FOC = "Transformers: Fall of Cybertron";
const MARKUP = "<img src=x onerror=window.__pwned=1>";
const news = {
  transformers_fall_of_cybertron: [
    {
      id: 7,
      data: {
        en: { title: "Season two", body: `First line\nSecond line ${MARKUP}` },
        de: { title: "Saison zwei", body: "Erste Zeile\nZweite Zeile" },
      },
    },
  ],
};
const FOC_SESSION = { id: 11, game_type: 5, max_players: 8, players: 3, extra_data: { map_name: "Tyger Pax" } };

const updates = await startUpdateService(updateOrigin, { news });
const services = gameServicesOrigin ? await startGameServices(gameServicesOrigin) : null;
if (services) services.state.sessions.tfcfoc_pc = [FOC_SESSION];
const online = new Launcher(binary, freshHome());

// A flow runs only when the build has what it goes through; otherwise it is
// reported as skipped with the reason.
async function missing(commands) {
  if (!(await online.execute("return !!document.querySelector('nav img')"))) return "this build has no game list";
  for (const cmd of commands) {
    const answer = await online.invoke(cmd, { gameId: "grid" });
    if (!answer.ok && /not available in this build/.test(answer.error)) return `this build has no ${cmd}`;
  }
  return null;
}

async function flow(name, commands, fn) {
  const why = (await missing(commands)) ?? (commands.includes("get_game_sessions") && !services ? "no game-services origin given" : null);
  if (why) checks.skip(name, why);
  else await checks.check(name, fn);
}

// The rows of the sessions table: mode text, players, icon address.
const sessionRows = (launcher) =>
  launcher.execute(`return Array.from(document.querySelectorAll("[role=tabpanel] tbody tr")).map((tr) => {
    const img = tr.querySelector("img");
    return [tr.cells[0].textContent, tr.cells[1].textContent, img && new URL(img.src).pathname];
  })`);

try {
  await online.open();
  await online.skipSignInPrompt();
  await sleep(1000);
  if (await online.execute("return !!document.querySelector('nav img')")) await selectGame(online, FOC);

  await flow("the Sessions tab lists a Cybertron session with its map name, players and mode icon", ["get_game_sessions"], async () => {
    await online.waitFor("the sessions table", "return document.querySelectorAll('[role=tabpanel] tbody tr').length > 0");
    assert.deepEqual(await sessionRows(online), [["Tyger Pax", "3/8", "/sessions/tfcfoc_pc/icons/5.svg"]]);
    assert.deepEqual(await online.brokenImages(), []);
    online.assertNoPageErrors();
  });

  await flow("a failing sessions service shows its text, and the table returns 30 s later", ["get_game_sessions"], async () => {
    services.state.sessions.tfcfoc_pc = 503;
    const failedText = en["error.fetch_sessions"];
    await online.waitFor(
      "the sessions error",
      `const p = document.querySelector("[role=tabpanel]"); return p && p.textContent.includes(${JSON.stringify(failedText)})`,
      40000,
    );
    assert.equal(await online.execute("return document.querySelectorAll('[role=tabpanel] table').length"), 0);
    services.state.sessions.tfcfoc_pc = [FOC_SESSION, { ...FOC_SESSION, id: "12", game_type: 3, extra_data: null }];
    await online.waitFor("the table again", "return document.querySelectorAll('[role=tabpanel] tbody tr').length === 2", 40000);
    const rows = await sessionRows(online);
    assert.deepEqual(rows[1].slice(0, 2), ["Mode 3", "3/8"]);
    online.assertNoPageErrors();
  });

  // As many sessions as an 8 MiB reply holds in their shortest form.
  await flow("420,000 sessions: the tab draws the first 500, and the window answers", ["get_game_sessions"], async () => {
    services.state.sessions.tfcfoc_pc = Array.from({ length: 420000 }, (_, i) => [i, 5, 8, 3, null]);
    const rowCount = "return document.querySelectorAll('[role=tabpanel] tbody tr').length";
    await online.waitFor("the first 500 sessions", `${rowCount} === 500`, 40000);
    // Input still reaches the page: another tab opens, and the sessions come back.
    await openTab(online, en["tabs.help"]);
    await openTab(online, en["tabs.sessions"]);
    assert.equal(await online.execute(rowCount), 500);
    services.state.sessions.tfcfoc_pc = [FOC_SESSION];
    online.assertNoPageErrors();
  });

  await flow("the News tab shows the English block as plain text with its line breaks, then German after a switch", ["get_game_news"], async () => {
    await openTab(online, en["tabs.news"]);
    await online.waitFor("the article", "return !!document.querySelector('[role=tabpanel] article h3')");
    const shown = await online.execute(`const a = document.querySelector("[role=tabpanel] article");
      return { title: a.querySelector("h3").textContent, body: a.querySelector("p").textContent,
               lines: a.querySelector("p").getClientRects().length && a.querySelector("p").innerText.split("\\n").length,
               images: a.querySelectorAll("img").length, pwned: window.__pwned === 1 }`);
    assert.deepEqual(shown, {
      title: "Season two",
      body: `First line\nSecond line ${MARKUP}`,
      lines: 2,
      images: 0,
      pwned: false,
    });
    await chooseLanguage(online, en["common.settings"], "de");
    await online.waitFor(
      "the German article",
      `const h = document.querySelector("[role=tabpanel] article h3"); return h && h.textContent === "Saison zwei"`,
    );
    await chooseLanguage(online, de["common.settings"], "en");
    online.assertNoPageErrors();
  });

  await flow("the FAQ of Fall of Cybertron lists its six questions with the marked terms", [], async () => {
    await openTab(online, en["tabs.faq"]);
    await online.waitFor("the questions", "return document.querySelectorAll('[role=tabpanel] h3').length === 6");
    const faq = await online.execute(`const panel = document.querySelector("[role=tabpanel]");
      const code = Array.from(panel.querySelectorAll("code"));
      return { first: panel.querySelector("h3").textContent, code: code.map((c) => c.textContent),
               marked: code.every((c) => getComputedStyle(c).backgroundColor !== "rgba(0, 0, 0, 0)"),
               link: panel.querySelector("a[target=_blank]") && panel.querySelector("a[target=_blank]").textContent }`);
    assert.equal(faq.first, en["faq.tfoc.charcrash_question"]);
    assert.deepEqual(faq.code, ["'clear customchar'", "customchar", "'clear transprofile'", "steam_api.dll", "'allow'"]);
    assert.equal(faq.marked, true);
    assert.equal(faq.link, en["faq.footer_link"]);
    const badge = await online.execute(`const s = getComputedStyle(document.querySelector("[role=tabpanel] .badge"));
      return [s.borderTopWidth, s.borderTopStyle, s.borderTopColor]`);
    assert.deepEqual(badge.slice(0, 2), ["1px", "solid"]);
    assert.notEqual(badge[2], "rgba(0, 0, 0, 0)");
    online.assertNoPageErrors();
  });

  // The tab's own background, not the panel's, down to the panel's bottom edge.
  await checks.check("each tab's background fills the tab however short its content", async () => {
    await selectGame(online, "GRID");
    for (const tab of ["tabs.sessions", "tabs.news", "tabs.faq", "tabs.help"]) {
      await openTab(online, en[tab]);
      await sleep(300);
      const gap = await online.execute(`const panel = document.querySelector("[role=tabpanel]");
        const content = panel.firstElementChild;
        return panel.getBoundingClientRect().bottom - content.getBoundingClientRect().bottom`);
      assert.ok(Math.abs(gap) < 1, `${en[tab]}: ${gap}px of the panel below the tab's background`);
    }
    await openTab(online, en["tabs.sessions"]);
    online.assertNoPageErrors();
  });

  const menuItems = () => online.execute(`return Array.from(document.querySelectorAll("[role=menuitem]")).map((m) => m.textContent)`);

  await checks.check("Escape leaves the tools menu open; its button closes it", async () => {
    await clickButton(online, en["game.tools"]);
    await online.waitFor("the tools menu", "return document.querySelectorAll('[role=menuitem]').length > 0");
    await online.pressKeys(KEYS.escape);
    await new Promise((r) => setTimeout(r, 300));
    assert.ok((await menuItems()).length > 0, "the menu closed on Escape");
    await clickButton(online, en["game.tools"]);
    await online.waitFor("the menu to close", "return document.querySelectorAll('[role=menuitem]').length === 0", 5000);
    online.assertNoPageErrors();
  });

  await checks.check("every tools entry stays on one line in every language", async () => {
    await selectGame(online, FOC);
    for (const code of LANGUAGES) {
      const saved = await online.invoke("set_locale_preference", { locale: code });
      assert.equal(saved.ok, true, JSON.stringify(saved));
      const tools = bundle(code)["game.tools"];
      await clickButton(online, tools);
      await online.waitFor(`the ${code} menu`, `return document.querySelectorAll("[role=menuitem]").length === 3`);
      const lines = await online.execute(`return Array.from(document.querySelectorAll("[role=menuitem]")).map((m) => {
        const s = getComputedStyle(m);
        return [m.textContent, Math.round((m.clientHeight - parseFloat(s.paddingTop) - parseFloat(s.paddingBottom)) / parseFloat(s.lineHeight))];
      })`);
      for (const [text, count] of lines) assert.equal(count, 1, `${code}: "${text}" takes ${count} lines`);
      await clickButton(online, tools);
      await online.waitFor("the menu to close", "return document.querySelectorAll('[role=menuitem]').length === 0", 5000);
    }
    assert.deepEqual(await menuItems(), []);
    online.assertNoPageErrors();
  });

  await checks.check("collapsed, the sidebar names each game in a tooltip and its expand button takes a click anywhere on it", async () => {
    await clickButton(online, en["a11y.collapse_sidebar"]);
    await online.waitFor("the narrow sidebar", `return document.querySelector("aside").getBoundingClientRect().width === 64`);
    const tips = await online.execute(`return Array.from(document.querySelectorAll("nav li button")).map((b) => [b.title, b.querySelector("img").alt])`);
    assert.ok(tips.length > 0);
    for (const [title, alt] of tips) assert.equal(`${title} icon`, alt);
    const box = await online.execute(
      `const b = Array.from(document.querySelectorAll("aside button")).find((b) => b.getAttribute("aria-label") === arguments[0]).getBoundingClientRect();
       const aside = document.querySelector("aside").getBoundingClientRect();
       return { left: b.left, right: b.right, top: b.top, bottom: b.bottom, asideRight: aside.right }`,
      [en["a11y.expand_sidebar"]],
    );
    assert.ok(box.right <= box.asideRight, JSON.stringify(box));
    // Its far right edge, where only 12 px of it used to show.
    await online.clickAt(box.right - 2, (box.top + box.bottom) / 2);
    await online.waitFor("the wide sidebar", `return document.querySelector("aside").getBoundingClientRect().width === 240`);
    online.assertNoPageErrors();
  });

  await checks.check("the settings open with the focus on Close, which Enter presses", async () => {
    await clickButton(online, en["common.settings"]);
    await online.waitFor("the focus on Close", `return document.activeElement && document.activeElement.textContent === ${JSON.stringify(en["common.close"])}`);
    await online.pressKeys(KEYS.enter);
    await online.waitFor("the settings to close", "return !document.querySelector('[role=dialog]')", 5000);
    online.assertNoPageErrors();
  });

  await checks.check("the settings open from the sidebar with the signed-out account box and the six languages", async () => {
    await clickButton(online, en["common.settings"]);
    const settings = await online.waitFor(
      "the settings dialog",
      `const d = document.querySelector("[role=dialog]");
       const select = document.getElementById("language-select");
       if (!d || !select) return null;
       return { title: d.querySelector("h2").textContent, account: d.querySelector("section").textContent,
                languages: Array.from(select.options).map((o) => o.value), current: select.value };`,
    );
    assert.deepEqual(settings, {
      title: en["settings.title"],
      account: "KV accountNo website account connected.Sign in",
      languages: ["en", "de", "es", "fr", "it", "ru"],
      current: "en",
    });
    await clickButton(online, en["common.close"]);
    await online.waitFor("the settings to close", "return !document.querySelector('[role=dialog]')", 5000);
    online.assertNoPageErrors();
  });
} finally {
  await online.close();
  online.home.remove();
  await services?.close();
  await updates.close();
}

checks.finish();
