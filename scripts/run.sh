#!/usr/bin/env bash
# Builds and starts the launcher; under Xvfb when there is no display. With the
# default (loopback) origins, the stand-in services run beside it.
set -euo pipefail
cd "$(dirname "$0")/.."
# The shipped form: without the test-only seams of the end-to-end tests.
bash scripts/build.sh -DKV_TEST_HOOKS=OFF
exe=build/src/shell/gtk/kv-launcher
origin=$(sed -n 's/^KV_UPDATE_SERVICE_ORIGIN:STRING=//p' build/CMakeCache.txt)
fake_pid=""
if [[ "$origin" =~ ^http://127\.0\.0\.1:([0-9]+)$ ]] && [ -x build/tests/kv-fake-services ]; then
  build/tests/kv-fake-services "${BASH_REMATCH[1]}" &
  fake_pid=$!
fi
# The website stand-in: its login page signs in a fixed user, and it serves the
# game-services API (player counts, sessions) below its origin as the website does.
website_origin=$(sed -n 's/^KV_WEBSITE_ORIGIN:STRING=//p' build/CMakeCache.txt)
if [[ "$website_origin" =~ ^http://127\.0\.0\.1:([0-9]+)$ ]] && [ -x build/tests/kv-fake-website ]; then
  build/tests/kv-fake-website "${BASH_REMATCH[1]}" &
  fake_pid="$fake_pid $!"
fi
trap 'kill $fake_pid 2>/dev/null || true' EXIT
status=0
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  xvfb-run -a -s "-screen 0 1366x800x24" "$exe" "$@" || status=$?
else
  "$exe" "$@" || status=$?
fi
exit $status
