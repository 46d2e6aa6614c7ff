// The real window while the update service trickles the start-up manifest one
// byte every 4 s (just under its stall limit, so only the overall deadline can
// end the wait): the window is shown and answers at once, and the page comes up
// offline once the start-up deadline has passed. Run inside a private network
// namespace (the stand-in listens on the build's fixed update-service port):
//   node slow_start.mjs LAUNCHER KV_FAKE_HOSTILE UPDATE_ORIGIN
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import { createInterface } from "node:readline";
import { Checks, freshHome, OFFLINE_NOTICE, requireDisplay, sleep } from "./harness.mjs";
import { Driver } from "./webdriver.mjs";

const [binary, hostileBinary, origin] = process.argv.slice(2);
if (!origin) {
  console.error(
    "usage: node slow_start.mjs LAUNCHER KV_FAKE_HOSTILE UPDATE_ORIGIN",
  );
  process.exit(2);
}
requireDisplay("slow_start");

const STARTUP_DEADLINE_MS = 15000;

// The stand-in says where it listens once it does.
async function startHostile() {
  const child = spawn(
    hostileBinary,
    ["trickle", "--gap-ms", "4000", new URL(origin).port],
    {
      stdio: ["ignore", "pipe", "inherit"],
    },
  );
  const lines = createInterface({ input: child.stdout });
  await new Promise((resolve, reject) => {
    lines.on(
      "line",
      (line) => line.startsWith("hostile stand-in on") && resolve(),
    );
    child.on("exit", (code) =>
      reject(new Error(`kv-fake-hostile ended with ${code}`)),
    );
  });
  return child;
}

function windowMapState() {
  try {
    const info = execFileSync("xwininfo", ["-name", "Kelvara Launcher"], {
      encoding: "utf8",
    });
    return /Map State: (\w+)/.exec(info)?.[1] ?? null;
  } catch {
    return null;
  }
}

const checks = new Checks();
const hostile = await startHostile();
const home = freshHome();
let driver;
try {
  driver = await Driver.start(home.env);
  const started = Date.now();
  // The driver's session opens once the window's main loop hands it the web view.
  await driver.newSession(binary);
  const answeredAfter = Date.now() - started;
  console.log(`# the window answered after ${answeredAfter} ms`);

  await checks.check(
    "the window is shown and answers while the manifest trickles",
    async () => {
      assert.ok(
        answeredAfter < 5000,
        `answered only after ${answeredAfter} ms`,
      );
      let state;
      for (let i = 0; i < 100 && state !== "IsViewable"; i++) {
        state = windowMapState();
        if (state !== "IsViewable") await sleep(50);
      }
      assert.equal(state, "IsViewable");
      assert.ok(
        Date.now() - started < STARTUP_DEADLINE_MS,
        "the start-up deadline passed before",
      );
    },
  );

  await checks.check(
    "the page comes up offline once the start-up deadline has passed",
    async () => {
      const text = await driver.waitFor(
        "the offline notice",
        "const n = document.querySelector('[data-level=error] p'); return n && n.textContent",
        STARTUP_DEADLINE_MS + 15000,
      );
      const shownAfter = Date.now() - started;
      console.log(
        `# the page showed the offline notice after ${shownAfter} ms`,
      );
      assert.equal(text, OFFLINE_NOTICE);
      assert.ok(
        shownAfter >= STARTUP_DEADLINE_MS,
        `offline after only ${shownAfter} ms`,
      );
      assert.ok(
        shownAfter < STARTUP_DEADLINE_MS + 10000,
        `offline only after ${shownAfter} ms`,
      );
      assert.deepEqual(await driver.invoke("is_updater_service_available"), {
        ok: true,
        value: false,
      });
    },
  );
} finally {
  if (driver) await driver.stop().catch(() => {});
  hostile.kill();
  home.remove();
}
checks.finish();
