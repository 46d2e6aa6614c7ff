#!/usr/bin/env bash
# What a whole command costs (not a test): for each command that reads a
# service's reply and each shape of reply just under the 8 MiB body cap (the
# shapes of scripts/bench_json.sh, then `records`: as many small valid records
# as fit, and `text`: one valid record whose text fills the reply, then the
# named cases of CASES_NAMED), runs kv-invoke once as its own process against
# a loopback stand-in serving that reply, and prints one line per case: the
# process's CPU time and peak memory, answer included, and how many bytes its
# two log files and its standard error grew by (kv-invoke writes its log to
# the files only; its standard output carries the answers).
# The manifest is answered, so the start-up news warm-up runs in every case;
# with WARM=1 it reads the same reply as the command for each of its 8
# titles, and every run waits for it to end (`@settle`), so its cost counts.
# `cached` reads back the news list that the `news` run stored;
# `news_reread` fetches the news and reads it back twice in one run (each read
# back starting a refresh while the update service is online).
# A run is stopped after LIMIT seconds of CPU (default 60).
#   scripts/bench_commands.sh [LIMIT]    BUILD_DIR=... to use another build,
#                                        KV_INVOKE=... to time another kv-invoke,
#                                        SHAPES="..." for some shapes only,
#                                        CASES="reader__shape ..." for some cases only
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

# Bytes of the launcher's log files under a run's folders.
log_bytes() {
  find "$1" -name '*.log' -type f -printf '%s\n' 2>/dev/null | awk '{n += $1} END {print n + 0}'
}

# One kv-invoke run with its own folders; prints "CPU PEAK LOG" or the CPU limit.
run() {
  local home=$1
  shift
  local figures before
  before=$(log_bytes "$home")
  if (ulimit -t "$LIMIT"; XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data \
    XDG_CACHE_HOME=$home/cache /usr/bin/time -f '%U %S %M' -o "$work/time" \
    "$INVOKE" "$@" @settle '{}' >/dev/null 2>"$work/stderr") && figures=$(tail -n1 "$work/time"); then
    read -r user sys kb <<<"$figures"
    printf '%8.2fs %6.0fMB %10s' "$(echo "$user + $sys" | bc)" "$(echo "$kb / 1024" | bc -l)" \
      "$(($(log_bytes "$home") - before + $(stat -c %s "$work/stderr")))"
  else
    printf '%8s' ">${LIMIT}s"
  fi
}

# The news title that no start-up warm-up fetches, so only the command reads it.
news_game=tom_clancys_endwar
feed_path='/launcher/updates/*'

# The news routes: the command's title, and with WARM=1 the warm-up's too.
news_routes() {
  if [[ ${WARM:-0} == 1 ]]; then
    echo "/titles/* $1"
  else
    echo "/titles/$news_game/news $1"
  fi
}

command_run() {
  local reader=$1 reply=$2 home=$3
  local news_args=(get_game_news "{\"gameId\":\"$news_game\"}")
  case $reader in
    manifest)
      route /manifest "$reply"
      run "$home" --update-service "$origin" --website "$origin" list_games '{}' ;;
    news)
      route /manifest "$work/manifest.json" $(news_routes "$reply")
      run "$home" --update-service "$origin" --website "$origin" "${news_args[@]}" ;;
    news_reread)
      route /manifest "$work/manifest.json" $(news_routes "$reply")
      run "$home" --update-service "$origin" --website "$origin" \
        "${news_args[@]}" "${news_args[@]}" "${news_args[@]}" ;;
    cached)
      run "$home" --update-service "http://127.0.0.1:$closed" --website "$origin" \
        "${news_args[@]}" ;;
    players)
      route /manifest "$work/manifest.json" /api/v2/data/players_count "$reply"
      run "$home" --update-service "$origin" --website "$origin" \
        @wait '{"event":"players_updated","seconds":60}' get_game_online_count '{"gameId":"grid"}' ;;
    sessions)
      route /manifest "$work/manifest.json" /api/v2/titles/gh3_pc/sessions "$reply"
      run "$home" --update-service "$origin" --website "$origin" \
        get_game_sessions '{"gameId":"guitar_hero_3"}' ;;
    website)
      route /manifest "$work/manifest.json" /api/trpc/launcherAuth.startLogin "$reply"
      run "$home" --update-service "$origin" --website "$origin" launcher_auth_start_login '{}' ;;
    feed)
      # The feed is read behind the start-up; the wait gives it time to finish.
      route /manifest "$work/manifest.json" "$feed_path" "$reply"
      run "$home" --update-service "$origin" --website "$origin" \
        @wait '{"event":"none","seconds":3}' ;;
  esac
}

readers=(manifest news cached news_reread players sessions website feed)
read -r -a shapes <<<"${SHAPES:-flat wide deep chains names repeated records text}"
# Cases of one reader each, made by kv-bench-json like the shapes above (a
# case it cannot make shows "-"). The news shapes go through all three news rows.
CASES_NAMED=()
for s in huge_body languages escaped_title; do
  CASES_NAMED+=("news__$s" "cached__$s" "news_reread__$s")
done
# Hostile numbers and texts: one number that fills the reply, a fraction or a
# run of zeros brought back by its exponent, long unknown keys, a long error.
CASES_NAMED+=(players__long_number sessions__long_number news__long_number feed__long_number
  players__fraction sessions__fraction players__zeros_exp sessions__zeros_exp
  manifest__long_keys website__long_message)
if [[ -n ${CASES:-} ]]; then
  read -r -a cases <<<"$CASES"
else
  cases=()
  for r in "${readers[@]}"; do
    for s in "${shapes[@]}"; do cases+=("${r}__$s"); done
  done
  cases+=("${CASES_NAMED[@]}")
fi

# The news cases of a shape share one folder, so `cached` reads back what `news` stored.
printf '%-28s %9s %8s %10s\n' case CPU peak 'log bytes'
for c in "${cases[@]}"; do
  r=${c%%__*} s=${c#*__}
  maker=$r
  [[ $r == cached || $r == news_reread ]] && maker=news
  home=$work/home-$r-$s
  [[ $r == news || $r == cached ]] && home=$work/home-news-$s
  if [[ $r == cached ]]; then
    cell=$(command_run cached "" "$home")
  elif ! "$BENCH" make "$maker" "$s" >"$work/reply-$maker-$s.json" 2>/dev/null; then
    cell=-
  else
    rm -rf "$home"
    cell=$(command_run "$r" "$work/reply-$maker-$s.json" "$home")
  fi
  printf '%-28s %s\n' "$c" "$cell"
done
