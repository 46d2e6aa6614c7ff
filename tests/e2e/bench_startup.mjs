// Cold start to the page's first paint and peak memory of the launcher's whole
// process tree, offline (fresh home, nothing on the update-service port), next
// to the same figures of a bare web-view window of the same size showing one
// line, measured the same way in the same run (runs alternate between the two).
//   node bench_startup.mjs PATH/TO/kv-launcher PATH/TO/bare-webview [RUNS]
// Run under a display (scripts/bench_startup.sh uses xvfb-run).
import { readFileSync, existsSync } from "node:fs";
import { descendants, Driver, freshHome, sleep } from "./webdriver.mjs";

const [binary, bare] = process.argv.slice(2, 4);
const runs = Number(process.argv[4] || 3);
const SETTLE_MS = 2000;
const SAMPLE_MS = 20;

function kib(pid, file, key) {
  try {
    const m = readFileSync(`/proc/${pid}/${file}`, "utf8").match(new RegExp(`^${key}:\\s+(\\d+) kB`, "m"));
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
}

// Start time of a process as epoch milliseconds: clock ticks since boot, with
// the boot time taken from the uptime (btime has only whole seconds).
function processStartMs(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  const ticks = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[19]);
  const uptimeMs = Number(readFileSync("/proc/uptime", "utf8").split(" ")[0]) * 1000;
  return Date.now() - uptimeMs + ticks * 10;
}

async function once(binary, name) {
  const home = freshHome();
  const driver = await Driver.start(home.env);
  const tree = new Set();
  let peakPss = 0;
  let peakRss = 0;
  const hwm = new Map();
  const sample = () => {
    for (const pid of descendants(driver.child.pid)) tree.add(pid);
    let pss = 0;
    let rss = 0;
    for (const pid of tree) {
      if (!existsSync(`/proc/${pid}`)) continue;
      pss += kib(pid, "smaps_rollup", "Pss");
      rss += kib(pid, "status", "VmRSS");
      hwm.set(pid, Math.max(hwm.get(pid) || 0, kib(pid, "status", "VmHWM")));
    }
    peakPss = Math.max(peakPss, pss);
    peakRss = Math.max(peakRss, rss);
  };
  const timer = setInterval(sample, SAMPLE_MS);
  try {
    const requested = Date.now();
    await driver.newSession(binary);
    const launcher = descendants(driver.child.pid).find((pid) => {
      try {
        return readFileSync(`/proc/${pid}/cmdline`, "utf8").includes(name);
      } catch {
        return false;
      }
    });
    const started = launcher ? processStartMs(launcher) : requested;
    const paint = await driver.waitFor(
      "the first paint",
      `const p = performance.getEntriesByType("paint");
       const e = p.find((x) => x.name === "first-contentful-paint") || p[0];
       return e ? performance.timeOrigin + e.startTime : null`,
      30000,
    );
    await sleep(SETTLE_MS);
    sample();
    return {
      startToPaintMs: Math.round(paint - started),
      requestToPaintMs: Math.round(paint - requested),
      peakPssMiB: peakPss / 1024,
      peakRssMiB: peakRss / 1024,
      sumHwmMiB: [...hwm.values()].reduce((a, b) => a + b, 0) / 1024,
      processes: tree.size,
    };
  } finally {
    clearInterval(timer);
    await driver.stop();
    home.remove();
  }
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const subjects = [
  { label: "launcher", binary, name: "kv-launcher", all: [] },
  { label: "bare window", binary: bare, name: "bare-webview", all: [] },
];
for (let i = 0; i < runs; i++) {
  for (const s of subjects) {
    const r = await once(s.binary, s.name);
    s.all.push(r);
    console.log(
      `run ${i + 1} ${s.label}: start->first paint ${r.startToPaintMs} ms (session request->paint ${r.requestToPaintMs} ms), ` +
        `peak tree PSS ${r.peakPssMiB.toFixed(1)} MiB, peak tree RSS ${r.peakRssMiB.toFixed(1)} MiB, ` +
        `sum of per-process peaks ${r.sumHwmMiB.toFixed(1)} MiB, ${r.processes} processes`,
    );
  }
}
const m = subjects.map((s) => ({
  paint: median(s.all.map((r) => r.startToPaintMs)),
  pss: median(s.all.map((r) => r.peakPssMiB)),
  rss: median(s.all.map((r) => r.peakRssMiB)),
}));
for (const [i, s] of subjects.entries()) {
  console.log(
    `median of ${runs} ${s.label}: start->first paint ${m[i].paint} ms, ` +
      `peak tree PSS ${m[i].pss.toFixed(1)} MiB, peak tree RSS ${m[i].rss.toFixed(1)} MiB`,
  );
}
console.log(
  `median launcher/bare: first paint ratio ${(m[0].paint / m[1].paint).toFixed(2)} (aim: at most 1.25), ` +
    `peak tree PSS ${m[0].pss >= m[1].pss ? "+" : ""}${(m[0].pss - m[1].pss).toFixed(1)} MiB (aim: at most +40 MiB)`,
);
