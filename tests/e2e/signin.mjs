// The whole sign-in through the real window: the prompt's Sign in hands the
// website's login address to the opener, which in test builds visits it like a
// browser and follows the stand-in website's redirect back to the launcher's
// loopback callback. Run inside a private network namespace:
//   node signin.mjs LAUNCHER FAKE_WEBSITE WEBSITE_ORIGIN
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { bundle, Checks, clickButton, freshHome, KEYS, Launcher, requireDisplay, sleep } from "./harness.mjs";

const [binary, fakeWebsite, websiteOrigin] = process.argv.slice(2);
if (!websiteOrigin) {
  console.error("usage: node signin.mjs LAUNCHER FAKE_WEBSITE WEBSITE_ORIGIN");
  process.exit(2);
}
requireDisplay("signin");

const en = bundle("en");

// The focused control's outline colour against the page's accent colour
// (the palette's cyan-300), read from a probe in that colour.
const focusRing = (launcher) =>
  launcher.execute(`const probe = document.createElement("span");
    probe.style.color = "var(--color-cyan-300)";
    document.body.appendChild(probe);
    const accent = getComputedStyle(probe).color;
    probe.remove();
    const el = document.activeElement;
    const s = getComputedStyle(el);
    return { focused: el.id || el.textContent.trim(), style: s.outlineStyle, colour: s.outlineColor === accent }`);

const textShown = (launcher, what, text, timeoutMs = 20000) =>
  launcher.waitFor(what, `return document.body.innerText.includes(arguments[0]) || null`, timeoutMs, [text]);

const website = spawn(fakeWebsite, [new URL(websiteOrigin).port, "--auto-approve"], { stdio: "inherit" });
for (let i = 0; i < 100; i++) {
  const up = await fetch(`${websiteOrigin}/`).then(() => true, () => false);
  if (up) break;
  await sleep(100);
}

process.env.KV_TEST_BROWSE = "1";
const checks = new Checks();
const launcher = new Launcher(binary, freshHome());
try {
  await checks.check("Enter on the start prompt signs in through the website and back: Signed in as the user", async () => {
    await launcher.open();
    await launcher.waitFor("the focus on Sign in", `return document.activeElement && document.activeElement.textContent === "Sign in"`);
    await launcher.pressKeys(KEYS.enter);
    await textShown(launcher, "the signed-in toast", en["toast.signed_in_as"].replace("{{name}}", "Player One"));
    launcher.assertNoPageErrors();
  });

  await checks.check("the settings show the account; the keyboard's focus rings are in the accent colour; Logout signs out", async () => {
    await clickButton(launcher, en["common.settings"]);
    await textShown(launcher, "the account", "Player One");
    await launcher.waitFor("the focus on Close", `return document.activeElement && document.activeElement.textContent === "Close"`);
    await launcher.pressKeys([KEYS.shift, KEYS.tab]);
    assert.deepEqual(await focusRing(launcher), { focused: "language-select", style: "solid", colour: true });
    await launcher.pressKeys([KEYS.shift, KEYS.tab]);
    assert.deepEqual(await focusRing(launcher), { focused: "Logout", style: "solid", colour: true });
    await clickButton(launcher, "Logout");
    await textShown(launcher, "no account", "No website account connected.");
    launcher.assertNoPageErrors();
  });

  await checks.check("no sign-in prompt after a restart", async () => {
    await launcher.reopen();
    await sleep(1500);
    assert.equal(await launcher.execute("return document.querySelectorAll('[role=dialog]').length"), 0);
    launcher.assertNoPageErrors();
  });
} finally {
  await launcher.close();
  launcher.home.remove();
  website.kill();
}

checks.finish();
