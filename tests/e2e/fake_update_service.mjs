// A stand-in update service for the end-to-end tests: the launcher manifest with
// an update per game as the test asks, the update archives (sent in slow chunks
// so that the download's progress can be seen), the news the test asks for, and no newer
// launcher release. Listens on the build's update-service origin, so tests run
// it in a private network namespace.
import { createServer } from "node:http";
import { titleTables } from "./titles.mjs";

// The manifest lists every title of the launcher's list, in its order.
export const GAME_IDS = titleTables().listed;

// updates: { [gameId]: { version, bytes (Buffer), sha256 (hex, what the
// manifest claims) } }; news: { [gameId]: [ContentEntry] } (empty otherwise)
export async function startUpdateService(origin, { updates = {}, news = {}, chunks = 20, chunkDelayMs = 40 } = {}) {
  const url = new URL(origin);
  const files = new Map();
  const entries = GAME_IDS.map((key) => {
    const u = updates[key];
    let update_data = null;
    if (u) {
      const path = `/files/${key}.zip`;
      files.set(path, u.bytes);
      update_data = {
        version: u.version,
        update_url: `${origin}${path}`,
        sha256: u.sha256,
        size: u.bytes.length,
        release_date: "2024-05-01",
      };
    }
    return { key, icon_url: null, banner_url: null, update_data };
  });

  const server = createServer(async (req, res) => {
    const path = new URL(req.url, origin).pathname;
    if (path === "/manifest") {
      res.setHeader("content-type", "application/json");
      res.end(JSON.stringify({ error: false, msg: null, data: entries }));
    } else if (/^\/titles\/[a-z0-9_]+\/news$/.test(path)) {
      const key = path.split("/")[2];
      res.setHeader("content-type", "application/json");
      res.end(JSON.stringify({ error: false, msg: null, data: Object.hasOwn(news, key) ? news[key] : [] }));
    } else if (path.startsWith("/launcher/updates/")) {
      res.statusCode = 204;
      res.end();
    } else if (files.has(path)) {
      const bytes = files.get(path);
      res.setHeader("content-type", "application/zip");
      res.setHeader("content-length", String(bytes.length));
      const step = Math.ceil(bytes.length / chunks);
      for (let at = 0; at < bytes.length; at += step) {
        if (res.destroyed) return;
        res.write(bytes.subarray(at, at + step));
        await new Promise((r) => setTimeout(r, chunkDelayMs));
      }
      res.end();
    } else {
      res.statusCode = 404;
      res.end();
    }
  });
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(Number(url.port), url.hostname, resolve);
  });
  return { close: () => new Promise((r) => server.close(r)) };
}
