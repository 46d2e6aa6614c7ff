// Starts the real launcher under the display of xvfb-run through WebKitWebDriver,
// with a fresh home and no update service listening, and checks that the window
// is there and the page answers through the command bridge.
//   node smoke.mjs PATH/TO/kv-launcher [--test-hooks]
// With --test-hooks (a build with KV_TEST_HOOKS) it also checks the test-only
// folder picker and opener seams.
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { OFFLINE_NOTICE } from "./harness.mjs";
import { descendants, Driver, freshHome, sleep, x11Windows } from "./webdriver.mjs";

const binary = process.argv[2];
const testHooks = process.argv.includes("--test-hooks");
if (!binary) {
  console.error("usage: node smoke.mjs PATH/TO/kv-launcher");
  process.exit(2);
}
if (!process.env.DISPLAY) {
  console.error("smoke: no DISPLAY; run under xvfb-run -a");
  process.exit(2);
}

const home = freshHome();
const results = [];
const check = async (name, fn) => {
  try {
    await fn();
    results.push([name, true]);
    console.log(`ok - ${name}`);
  } catch (e) {
    results.push([name, false]);
    console.log(`not ok - ${name}: ${e.message}`);
  }
};

let driver;
try {
  const hookEnv = testHooks ? { KV_TEST_PICK_FOLDER: "cancel", KV_TEST_BROWSE: "1" } : {};
  driver = await Driver.start({ ...home.env, ...hookEnv });
  await driver.newSession(binary);

  await check("the window titled Kelvara Launcher is shown at 1280x720", async () => {
    let found;
    for (let i = 0; i < 100 && !found; i++) {
      found = x11Windows().find((w) => w.name === "Kelvara Launcher");
      if (!found) await sleep(50);
    }
    assert.ok(found, "no X11 window named Kelvara Launcher");
    assert.equal(`${found.width}x${found.height}`, "1280x720");
  });

  await driver.waitFor("the bridge", "return document.readyState === 'complete' && !!window.__KV__");

  await check("the page answered its commands and shows the start-up notice", async () => {
    const text = await driver.waitFor(
      "the start-up notice",
      "const n = document.querySelector('[data-level=error] p'); return n && n.textContent",
    );
    assert.equal(text, OFFLINE_NOTICE);
  });

  await check("a command invoked through the bridge is answered", async () => {
    assert.deepEqual(await driver.invoke("is_updater_service_available"), { ok: true, value: false });
  });

  await check("unknown and refused calls are rejected with text", async () => {
    const unknown = await driver.invoke("List_games");
    assert.equal(unknown.ok, false);
    assert.match(unknown.error, /List_games/);
    const refused = await driver.invoke("fs:read_file", { path: "/etc/passwd" });
    assert.equal(refused.ok, false);
    assert.match(refused.error, /fs:read_file not allowed/);
    assert.deepEqual(await driver.invoke("i18n:current_locale"), { ok: true, value: "en" });
  });

  await check("a native event reaches the page's listener", async () => {
    const got = await driver.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.__KV__.listen("i18n:locale_changed", (e) => done(e.payload))
         .then(() => window.__KV__.invoke("i18n:set_locale", { locale: "de" }))
         .catch((e) => done("failed: " + e));`,
    );
    assert.equal(got, "de");
    assert.deepEqual(await driver.invoke("i18n:current_locale"), { ok: true, value: "de" });
  });

  await check("the page's policy lets remote pictures in and keeps scripts and styles to the application", async () => {
    const seen = [];
    const server = createServer((req, res) => {
      seen.push(req.url);
      res.end("");
    });
    await new Promise((r) => server.listen(0, "127.0.0.1", r));
    try {
      const origin = `http://127.0.0.1:${server.address().port}`;
      const violations = await driver.executeAsync(
        `const [origin, done] = arguments;
         const violations = [];
         document.addEventListener("securitypolicyviolation", (e) => violations.push(e.effectiveDirective));
         const img = document.createElement("img");
         img.src = origin + "/banner.png";
         const script = document.createElement("script");
         script.src = origin + "/remote.js";
         const inline = document.createElement("script");
         inline.textContent = "window.__inlineRan = true";
         const link = document.createElement("link");
         link.rel = "stylesheet";
         link.href = origin + "/remote.css";
         document.body.append(img, script, inline, link);
         setTimeout(() => done({ violations: violations.sort(), inlineRan: !!window.__inlineRan }), 500);`,
        [origin],
      );
      assert.deepEqual(seen, ["/banner.png"]);
      assert.equal(violations.inlineRan, false);
      assert.deepEqual(violations.violations, ["script-src-elem", "script-src-elem", "style-src-elem"]);
    } finally {
      server.close();
    }
  });

  if (testHooks) {
    await check("test builds answer the folder picker from the environment", async () => {
      assert.deepEqual(await driver.invoke("pick_game_install_dir", { id: "grid" }), {
        ok: false,
        error: "Folder picker canceled",
      });
    });

    await check("test builds visit opened addresses themselves and follow redirects", async () => {
      const seen = [];
      const server = createServer((req, res) => {
        seen.push(req.url);
        if (req.url === "/sign-in") {
          res.writeHead(302, { Location: "/auth/callback?code=abc" });
        }
        res.end("");
      });
      await new Promise((r) => server.listen(0, "127.0.0.1", r));
      try {
        const url = `http://127.0.0.1:${server.address().port}/sign-in`;
        assert.deepEqual(await driver.invoke("opener:open_url", { url }), { ok: true, value: null });
        for (let i = 0; i < 100 && seen.length < 2; i++) await sleep(50);
        assert.deepEqual(seen, ["/sign-in", "/auth/callback?code=abc"]);
      } finally {
        server.close();
      }
    });
  }

  await check("the window refuses to leave the application's origin", async () => {
    // A loopback server that would see the request if the window followed.
    let requests = 0;
    const server = createServer((req, res) => {
      requests++;
      res.end("<title>elsewhere</title>");
    });
    await new Promise((r) => server.listen(0, "127.0.0.1", r));
    try {
      const url = `http://127.0.0.1:${server.address().port}/elsewhere`;
      await driver.execute("location.href = arguments[0]; return null", [url]);
      await sleep(500);
      assert.equal(requests, 0);
      assert.equal(await driver.execute("return location.href"), "kv://app/index.html");
      assert.deepEqual(await driver.invoke("is_updater_service_available"), { ok: true, value: false });
    } finally {
      server.close();
    }
  });

  await check("closing the window ends the launcher and its web processes", async () => {
    assert.ok(descendants(driver.child.pid).length > 0, "no launcher process found");
    // Web processes can take seconds to wind down on a busy machine.
    assert.deepEqual(await driver.deleteSession(15000), []);
  });
} catch (e) {
  results.push(["session", false]);
  console.log(`not ok - session: ${e.message}`);
} finally {
  if (driver) await driver.stop();
  home.remove();
}

const failed = results.filter(([, ok]) => !ok).length;
console.log(`${results.length - failed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
