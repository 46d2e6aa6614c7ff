#!/usr/bin/env bash
# What reading a large service reply costs (not a test): for each reader of a
# service's reply (manifest, news, player counts, sessions, website procedure)
# and each shape of reply just under the 8 MiB body cap (flat: one array of
# numbers; wide: an array of small objects; deep: numbers as deep as allowed;
# chains: chains of arrays as deep as allowed, side by side; names: one object
# of distinct names; repeated: one object whose every name comes twice), prints the reader's CPU time and the process's peak memory.
# SHAPES may also name the whole hostile replies of tools/bench_json.cpp
# (long_number, fraction, zeros_exp, long_keys, long_message); a reader
# without such a reply shows "-". Refusals show the length of the error text.
# A run is stopped after LIMIT seconds of CPU (default 60).
#   scripts/bench_json.sh [LIMIT]      BUILD_DIR=... to use another build,
#                                      SHAPES="..." for other shapes
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build}
LIMIT=${1:-60}
cmake --build "$BUILD" -j3 --target kv-bench-json >/dev/null
BENCH=$BUILD/tools/kv-bench-json

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

readers=(manifest news players sessions website)
read -r -a shapes <<<"${SHAPES:-flat wide deep chains names repeated}"
printf '%-10s' reader
for s in "${shapes[@]}"; do printf ' %-24s' "$s"; done
printf '\n'
for r in "${readers[@]}"; do
  printf '%-10s' "$r"
  for s in "${shapes[@]}"; do
    if ! "$BENCH" make "$r" "$s" >"$work/reply.json" 2>/dev/null; then
      printf ' %-24s' -
      continue
    fi
    # Each run in its own process, so the peak is that reader's alone.
    if figures=$( (ulimit -t "$LIMIT"; "$BENCH" read "$r" "$work/reply.json") 2>/dev/null); then
      read -r cpu _ mb _ result <<<"$figures"
      printf ' %-24s' "${cpu}s ${mb}MB ${result}"
    else
      printf ' %-24s' ">${LIMIT}s CPU"
    fi
  done
  printf '\n'
done
