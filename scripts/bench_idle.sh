#!/usr/bin/env bash
# What the launcher costs while it sits idle with the player-count poller
# running against the stand-in services: CPU time over an idle stretch
# (default 300 s) and resident memory over many poller passes with a short
# injected pause (default 1000 passes, 2 ms). Runs the launcher's core without
# a window (tools/bench_idle.cpp), with a fresh home, and prints the figures;
# this is a measurement, not a test.
#   scripts/bench_idle.sh [IDLE_SECONDS] [PASSES]
set -euo pipefail
cd "$(dirname "$0")/.."
idle="${1:-300}"
passes="${2:-1000}"
cmake --build build -j3 --target kv-bench-idle kv-fake-services kv-fake-game-services >/dev/null

home=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$home"
}
trap cleanup EXIT

# Each stand-in takes a free port and prints its origin as the last word.
"build/tests/kv-fake-services" 0 >"$home/update.out" 2>/dev/null &
pids+=($!)
"build/tests/kv-fake-game-services" 0 >"$home/game.out" 2>/dev/null &
pids+=($!)
origin_of() {
  for _ in $(seq 100); do
    [ -s "$1" ] && break
    sleep 0.05
  done
  awk '{print $NF}' "$1"
}
update_service=$(origin_of "$home/update.out")
game_services=$(origin_of "$home/game.out")

run() {
  env XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
    build/tools/kv-bench-idle --update-service "$update_service" --game-services "$game_services" "$@"
}
echo "kv-launcher core at rest, stand-ins at $update_service and $game_services"
run --passes "$passes" --pause-ms 2
run --seconds "$idle"
