// Cold start to the page's first paint and peak memory of the launcher's whole
// process tree, offline (fresh home, nothing on the update-service port).
//   node bench_startup.mjs PATH/TO/kv-launcher [RUNS]
// Run under a display (scripts/bench_startup.sh uses xvfb-run).
import { readFileSync, existsSync } from "node:fs";
import { descendants, Driver, freshHome, sleep } from "./webdriver.mjs";

const binary = process.argv[2];
const runs = Number(process.argv[3] || 3);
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

async function once() {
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
        return readFileSync(`/proc/${pid}/cmdline`, "utf8").includes("kv-launcher");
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
const all = [];
for (let i = 0; i < runs; i++) {
  const r = await once();
  all.push(r);
  console.log(
    `run ${i + 1}: start->first paint ${r.startToPaintMs} ms (session request->paint ${r.requestToPaintMs} ms), ` +
      `peak tree PSS ${r.peakPssMiB.toFixed(1)} MiB, peak tree RSS ${r.peakRssMiB.toFixed(1)} MiB, ` +
      `sum of per-process peaks ${r.sumHwmMiB.toFixed(1)} MiB, ${r.processes} processes`,
  );
}
console.log(
  `median of ${runs}: start->first paint ${median(all.map((r) => r.startToPaintMs))} ms, ` +
    `peak tree PSS ${median(all.map((r) => r.peakPssMiB)).toFixed(1)} MiB, ` +
    `peak tree RSS ${median(all.map((r) => r.peakRssMiB)).toFixed(1)} MiB`,
);
