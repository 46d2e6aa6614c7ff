// A stand-in game-services API for the end-to-end tests: player counts and the
// open sessions per sessions key of the launcher's titles, below "<origin>/api/v2". A test changes
// what it answers while it runs: `sessions[key]` is a list, or a number to
// answer that HTTP status instead.
import { createServer } from "node:http";
import { titleTables } from "./titles.mjs";

// Only the sessions keys the launcher knows have sessions; any other is unknown, as to the real API.
const SESSIONS_KEYS = new Set(titleTables().titles.flatMap((t) => (t.sessions_key ? [t.sessions_key] : [])));

export async function startGameServices(origin) {
  const url = new URL(origin);
  const state = { sessions: {}, playerCounts: [] };
  const server = createServer((req, res) => {
    const path = new URL(req.url, origin).pathname;
    const send = (status, body) => {
      res.statusCode = status;
      res.setHeader("content-type", "application/json");
      res.end(typeof body === "string" ? body : JSON.stringify(body));
    };
    const match = path.match(/^\/api\/v2\/titles\/([a-z0-9_]+)\/sessions$/);
    if (path === "/api/v2/data/players_count") {
      send(200, state.playerCounts);
    } else if (match && SESSIONS_KEYS.has(match[1])) {
      const answer = Object.hasOwn(state.sessions, match[1]) ? state.sessions[match[1]] : [];
      if (typeof answer === "number") send(answer, "Service unavailable");
      else send(200, { amount: answer.length, data: answer });
    } else {
      send(404, "not found");
    }
  });
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(Number(url.port), url.hostname, resolve);
  });
  return { state, close: () => new Promise((resolve) => server.close(resolve)) };
}
