#!/usr/bin/env bash
# Without any display the launcher says so and ends with status 1, an ordinary
# failure, not with a signal.
#   no_display_test.sh LAUNCHER
set -uo pipefail
launcher=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work" XDG_CONFIG_HOME="$work/config" \
  XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work" \
  "$launcher" >"$work/out" 2>"$work/err" </dev/null || status=$?
failed=0
if [ "$status" = 1 ]; then echo "ok - exit status 1"; else
  echo "not ok - exit status $status, expected 1"
  failed=1
fi
if grep -qx "error while running the application: cannot open display" "$work/err"; then
  echo "ok - the message"
else
  echo "not ok - the message is missing from the error output:"
  sed 's/^/    /' "$work/err"
  failed=1
fi
exit $failed
