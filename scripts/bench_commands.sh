#!/usr/bin/env bash
# What a whole command costs (not a test): for each command that reads a
# service's reply and each shape of reply just under the 8 MiB body cap (the
# shapes of scripts/bench_json.sh, then `records`: as many small valid records
# as fit, and `text`: one valid record whose text fills the reply), runs
# kv-invoke once as its own process against a loopback stand-in serving that
# reply, and prints the process's CPU time and peak memory, answer included.
# `cached` reads back the news list that the `news` run stored.
# A run is stopped after LIMIT seconds of CPU (default 60).
#   scripts/bench_commands.sh [LIMIT]    BUILD_DIR=... to use another build,
#                                        KV_INVOKE=... to time another kv-invoke,
#                                        SHAPES="..." for some shapes only
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build}
LIMIT=${1:-60}
cmake --build "$BUILD" -j3 --target kv-bench-json kv-invoke >/dev/null
BENCH=$BUILD/tools/kv-bench-json
INVOKE=${KV_INVOKE:-$BUILD/tools/kv-invoke}

work=$(mktemp -d)
stand_in=
cleanup() {
  [[ -n $stand_in ]] && kill "$stand_in" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The stand-in answers each listed path (a trailing * matches any rest) with
# its file, every other path with 404; it reads the routes file at each request.
cat >"$work/stand_in.py" <<'PY'
import http.server, sys
routes_file = sys.argv[1]
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def do_GET(self): self.answer()
    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        self.answer()
    def answer(self):
        path = self.path.split("?")[0]
        body = None
        for line in open(routes_file):
            route, _, file = line.rstrip("\n").partition(" ")
            if path == route or (route.endswith("*") and path.startswith(route[:-1])):
                body = open(file, "rb").read()
                break
        self.send_response(404 if body is None else 200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body or b"")))
        self.end_headers()
        if body: self.wfile.write(body)
    def log_message(self, *args): pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
PY
: >"$work/routes"
coproc STAND_IN { exec python3 "$work/stand_in.py" "$work/routes" 2>/dev/null; }
stand_in=$STAND_IN_PID
read -r port <&"${STAND_IN[0]}"
origin=http://127.0.0.1:$port
# A port nothing listens on: the update service is offline, so news comes from the cache.
closed=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')

printf '{"error":false,"msg":null,"data":[]}' >"$work/manifest.json"

# route PATH FILE ...: what the stand-in serves from now on.
route() {
  : >"$work/routes"
  while (($#)); do
    echo "$1 $2" >>"$work/routes"
    shift 2
  done
}

# One kv-invoke run with its own folders; prints "CPU PEAK" or the CPU limit.
run() {
  local home=$1
  shift
  local figures
  if (ulimit -t "$LIMIT"; XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data \
    XDG_CACHE_HOME=$home/cache /usr/bin/time -f '%U %S %M' -o "$work/time" \
    "$INVOKE" "$@" >/dev/null 2>&1) && figures=$(tail -n1 "$work/time"); then
    read -r user sys kb <<<"$figures"
    printf '%.2fs %.0fMB' "$(echo "$user + $sys" | bc)" "$(echo "$kb / 1024" | bc -l)"
  else
    printf '>%ss CPU' "$LIMIT"
  fi
}

# The news title that no start-up warm-up fetches, so only the command reads it.
news_game=tom_clancys_endwar
feed_path='/launcher/updates/*'

command_run() {
  local reader=$1 reply=$2 home=$3
  case $reader in
    manifest)
      route /manifest "$reply"
      run "$home" --update-service "$origin" --website "$origin" list_games '{}' ;;
    news)
      route /manifest "$work/manifest.json" "/titles/$news_game/news" "$reply"
      run "$home" --update-service "$origin" --website "$origin" \
        get_game_news "{\"gameId\":\"$news_game\"}" ;;
    cached)
      run "$home" --update-service "http://127.0.0.1:$closed" --website "$origin" \
        get_game_news "{\"gameId\":\"$news_game\"}" ;;
    players)
      route /api/v2/data/players_count "$reply"
      run "$home" --update-service "$origin" --website "$origin" \
        @wait '{"event":"players_updated","seconds":60}' get_game_online_count '{"gameId":"grid"}' ;;
    sessions)
      route /api/v2/titles/gh3_pc/sessions "$reply"
      run "$home" --update-service "$origin" --website "$origin" \
        get_game_sessions '{"gameId":"guitar_hero_3"}' ;;
    website)
      route /api/trpc/launcherAuth.startLogin "$reply"
      run "$home" --update-service "$origin" --website "$origin" launcher_auth_start_login '{}' ;;
    feed)
      # The feed is read behind the start-up; the wait gives it time to finish.
      route /manifest "$work/manifest.json" "$feed_path" "$reply"
      run "$home" --update-service "$origin" --website "$origin" \
        @wait '{"event":"none","seconds":3}' ;;
  esac
}

readers=(manifest news cached players sessions website feed)
read -r -a shapes <<<"${SHAPES:-flat wide deep chains names repeated records text}"
printf '%-9s' command
for s in "${shapes[@]}"; do printf ' %-13s' "$s"; done
printf '\n'
for r in "${readers[@]}"; do
  printf '%-9s' "$r"
  for s in "${shapes[@]}"; do
    home=$work/home-$s
    if [[ $r == cached ]]; then
      # Reads back what the news run of this shape stored, if it stored anything.
      cell=$(command_run cached "" "$home")
    elif ! "$BENCH" make "$r" "$s" >"$work/reply-$r-$s.json" 2>/dev/null; then
      cell=-
    else
      [[ $r == news ]] || home=$work/home-$r-$s
      rm -rf "$home"
      cell=$(command_run "$r" "$work/reply-$r-$s.json" "$home")
    fi
    printf ' %-13s' "$cell"
  done
  printf '\n'
done
