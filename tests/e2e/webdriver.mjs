// A small WebDriver client over Node's fetch for WebKitWebDriver, which starts
// the launcher with --automation and drives its real window.
import { spawn, execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, mkdirSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// WebDriver's codes of the named keys.
export const KEYS = {
  tab: "\uE004",
  enter: "\uE007",
  escape: "\uE00C",
  shift: "\uE008",
  end: "\uE010",
  home: "\uE011",
  left: "\uE012",
  up: "\uE013",
  right: "\uE014",
  down: "\uE015",
};

export function freePort() {
  return new Promise((resolve, reject) => {
    const srv = createServer();
    srv.on("error", reject);
    srv.listen(0, "127.0.0.1", () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

// A fresh home with its own XDG folders, so nothing of the user's is read or written.
export function freshHome() {
  const home = mkdtempSync(join(tmpdir(), "kv-e2e-"));
  const env = {
    HOME: home,
    XDG_CONFIG_HOME: join(home, ".config"),
    XDG_DATA_HOME: join(home, ".local", "share"),
    XDG_CACHE_HOME: join(home, ".cache"),
    XDG_RUNTIME_DIR: join(home, "run"),
    LANGUAGE: "en",
    LC_ALL: "C.UTF-8",
  };
  for (const dir of Object.values(env).slice(1, 5)) mkdirSync(dir, { recursive: true, mode: 0o700 });
  return { home, env, remove: () => rmSync(home, { recursive: true, force: true }) };
}

export class Driver {
  constructor(base, child) {
    this.base = base;
    this.child = child;
    this.session = null;
  }

  // `onLine`, when given, receives the driver's output (and so the launcher's) line by line.
  static async start(env, onLine) {
    const port = await freePort();
    const child = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
      env: { ...process.env, ...env },
      stdio: ["ignore", onLine ? "pipe" : "inherit", onLine ? "pipe" : "inherit"],
    });
    if (onLine) for (const stream of [child.stdout, child.stderr]) createInterface({ input: stream }).on("line", onLine);
    const driver = new Driver(`http://127.0.0.1:${port}`, child);
    const deadline = Date.now() + 10000;
    for (;;) {
      try {
        const r = await fetch(`${driver.base}/status`);
        if (r.ok) return driver;
      } catch {
        // not listening yet
      }
      if (Date.now() > deadline) {
        child.kill();
        throw new Error("WebKitWebDriver did not start");
      }
      await sleep(50);
    }
  }

  async request(method, path, body) {
    const r = await fetch(`${this.base}${path}`, {
      method,
      headers: { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await r.json();
    if (!r.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
    return json.value;
  }

  async newSession(binary) {
    const value = await this.request("POST", "/session", {
      capabilities: {
        alwaysMatch: { "webkitgtk:browserOptions": { binary, args: ["--automation"] } },
      },
    });
    this.session = value.sessionId;
    return value;
  }

  execute(script, args = []) {
    return this.request("POST", `/session/${this.session}/execute/sync`, { script, args });
  }

  executeAsync(script, args = []) {
    return this.request("POST", `/session/${this.session}/execute/async`, { script, args });
  }

  // Real key presses, one after the other, as the window receives them from a
  // keyboard: named keys by their WebDriver code (KEYS above); an array is a
  // chord, its keys held down together ([KEYS.shift, KEYS.tab]).
  async pressKeys(...keys) {
    const actions = keys.flatMap((key) => {
      const chord = Array.isArray(key) ? key : [key];
      return [
        ...chord.map((value) => ({ type: "keyDown", value })),
        ...[...chord].reverse().map((value) => ({ type: "keyUp", value })),
      ];
    });
    await this.request("POST", `/session/${this.session}/actions`, { actions: [{ type: "key", id: "keyboard", actions }] });
    await this.request("DELETE", `/session/${this.session}/actions`);
  }

  // A real mouse click at a point of the viewport.
  async clickAt(x, y) {
    const actions = [
      { type: "pointerMove", x: Math.round(x), y: Math.round(y), origin: "viewport" },
      { type: "pointerDown", button: 0 },
      { type: "pointerUp", button: 0 },
    ];
    await this.request("POST", `/session/${this.session}/actions`, {
      actions: [{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions }],
    });
    await this.request("DELETE", `/session/${this.session}/actions`);
  }

  // Calls the command bridge from inside the page: {ok, value} or {ok:false, error}.
  invoke(cmd, args = {}) {
    return this.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.__KV__.invoke(arguments[0], arguments[1]).then(
         (value) => done({ ok: true, value }),
         (error) => done({ ok: false, error }));`,
      [cmd, args],
    );
  }

  async waitFor(what, script, timeoutMs = 15000, args = []) {
    const deadline = Date.now() + timeoutMs;
    let last;
    for (;;) {
      try {
        last = await this.execute(script, args);
        if (last) return last;
      } catch (e) {
        last = e.message;
      }
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${what} (last: ${JSON.stringify(last)})`);
      await sleep(50);
    }
  }

  // Ends the session, which closes the window, and waits for the launcher's
  // processes to end. Gives the pids still alive after `waitMs` (none is good).
  // Web processes outlive the launcher briefly as orphans, so the pids are
  // followed rather than the process tree.
  async deleteSession(waitMs = 5000) {
    if (!this.session) return [];
    const id = this.session;
    this.session = null;
    const pids = descendants(this.child.pid);
    await this.request("DELETE", `/session/${id}`).catch(() => {});
    const alive = () => pids.filter((pid) => existsSync(`/proc/${pid}`));
    const deadline = Date.now() + waitMs;
    while (alive().length && Date.now() < deadline) await sleep(50);
    return alive();
  }

  async stop() {
    await this.deleteSession();
    if (this.child.exitCode === null) {
      this.child.kill("SIGTERM");
      await new Promise((r) => this.child.once("exit", r));
    }
  }
}

// The X11 windows with their names and sizes, as the server sees them.
export function x11Windows() {
  const tree = execFileSync("xwininfo", ["-root", "-tree"], { encoding: "utf8" });
  const out = [];
  for (const m of tree.matchAll(/^\s*0x[0-9a-f]+ "([^"]*)".*?\s(\d+)x(\d+)[+-]/gm)) {
    out.push({ name: m[1], width: Number(m[2]), height: Number(m[3]) });
  }
  return out;
}

// Process ids of every descendant of `pid`, from /proc.
export function descendants(pid) {
  const parents = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      parents.set(Number(name), Number(fields[1]));
    } catch {
      // gone meanwhile
    }
  }
  const out = [];
  const queue = [pid];
  while (queue.length) {
    const p = queue.shift();
    for (const [child, parent] of parents) {
      if (parent === p) {
        out.push(child);
        queue.push(child);
      }
    }
  }
  return out;
}
