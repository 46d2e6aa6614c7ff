#!/usr/bin/env bash
# Cold start to the page's first paint and peak memory of the launcher's whole
# process tree (launcher, web and network processes), offline: a fresh home per
# run and nothing listening on the update service's port; beside it, in the same
# run, a bare GTK + WebKitGTK window of the same size showing one line of text
# (tools/bare_webview.cpp), and the launcher's figures relative to it. Prints
# the numbers; this is a measurement, not a test.
#   scripts/bench_startup.sh [RUNS]      (default 3; KV_LAUNCHER=path and
#                                         KV_BARE_WEBVIEW=path override the binaries)
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-3}"
exe="${KV_LAUNCHER:-build/src/shell/gtk/kv-launcher}"
if [ ! -x "$exe" ]; then
  echo "bench: $exe not found; build first (scripts/build.sh)" >&2
  exit 1
fi
bare="${KV_BARE_WEBVIEW:-build/tools/bare-webview}"
if [ -z "${KV_BARE_WEBVIEW:-}" ]; then
  cmake --build build --target bare-webview >/dev/null
fi
origin="$(sed -n 's/.*UPDATE_SERVICE_ORIGIN = "\(.*\)";/\1/p' "$(dirname "$exe")/../../generated/build_config.hpp" 2>/dev/null || true)"
hostport="${origin#*://}"
if [ -n "$hostport" ] && (exec 3<>"/dev/tcp/${hostport%:*}/${hostport##*:}") 2>/dev/null; then
  echo "bench: something listens on $origin; the numbers would not be offline" >&2
  exit 1
fi
echo "kv-launcher start-up, offline, $runs cold runs each ($(realpath "$exe"), against $(realpath "$bare"))"
cmd=(node tests/e2e/bench_startup.mjs "$(realpath "$exe")" "$(realpath "$bare")" "$runs")
if [ -z "${DISPLAY:-}" ]; then
  cmd=(xvfb-run -a -s "-screen 0 1366x800x24" "${cmd[@]}")
fi
# The launcher's own log lines go to standard output too; keep the results only.
"${cmd[@]}" 2>/dev/null | grep -E '^(run|median)'
