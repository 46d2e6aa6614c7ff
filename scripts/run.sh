#!/usr/bin/env bash
# Builds and starts the launcher; under Xvfb when there is no display.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
if [ -x build/src/shell/kv-launcher ]; then
  exe=build/src/shell/kv-launcher
else
  exe=build/tools/kv-invoke
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1366x800x24" "$exe" "$@"
fi
exec "$exe" "$@"
