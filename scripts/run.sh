#!/usr/bin/env bash
# Builds and starts the launcher; under Xvfb when there is no display. With the
# default (loopback) origins, the stand-in services run beside it.
set -euo pipefail
cd "$(dirname "$0")/.."
# The shipped form: without the test-only seams of the end-to-end tests.
bash scripts/build.sh -DKV_TEST_HOOKS=OFF
exe=build/src/shell/gtk/kv-launcher
origin=$(sed -n 's/^KV_UPDATE_SERVICE_ORIGIN:STRING=//p' build/CMakeCache.txt)
# The stand-ins for the loopback default origins; two runs at once share them
# (scripts/stand_ins.sh).
stand_ins=()
if [[ "$origin" =~ ^http://127\.0\.0\.1:([0-9]+)$ ]] && [ -x build/tests/kv-fake-services ]; then
  stand_ins+=("${BASH_REMATCH[1]}" build/tests/kv-fake-services)
fi
# The website stand-in: its login page signs in a fixed user, and it serves the
# game-services API (player counts, sessions) below its origin as the website does.
website_origin=$(sed -n 's/^KV_WEBSITE_ORIGIN:STRING=//p' build/CMakeCache.txt)
if [[ "$website_origin" =~ ^http://127\.0\.0\.1:([0-9]+)$ ]] && [ -x build/tests/kv-fake-website ]; then
  stand_ins+=("${BASH_REMATCH[1]}" build/tests/kv-fake-website)
fi
launch=("$exe" "$@")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  launch=(xvfb-run -a -s "-screen 0 1366x800x24" "${launch[@]}")
fi
exec bash scripts/stand_ins.sh build/run-stand-ins.lock "${stand_ins[@]}" -- "${launch[@]}"
