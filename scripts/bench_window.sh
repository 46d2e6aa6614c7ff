#!/usr/bin/env bash
# What a user sees and pays for, watched from outside the window, in one run:
# - start-up: the launcher against a bare GTK + WebKitGTK window showing the same
#   built page and one showing a one-line page, interleaved, offline, each on a
#   fresh home and its own Xvfb: the first frame with page content, when the
#   window last changed visibly (visually complete) and the tree's PSS; medians
#   and ratios, and how many frames before the first paint were white (tools/window_bench/);
# - idle: the CPU of the launcher's process tree over a quiet stretch in each
#   state a user leaves the window in (tests/e2e/bench_idle.mjs), offline and
#   against the stand-in services, inside a private network namespace.
# A measurement, not a test; the machine's load is printed beside the figures.
#   scripts/bench_window.sh [RUNS] [IDLE_SECONDS]     (default 8 runs, 20 s)
# Needs Xvfb, xvfb-run, unshare (root or a user namespace), libx11-dev and the
# WebKitGTK development files.
set -u
cd "$(dirname "$0")/.."
runs="${1:-8}"
seconds="${2:-20}"
exe="$(realpath build/src/shell/gtk/kv-launcher 2>/dev/null)"
page="$(realpath build/ui/dist 2>/dev/null)"
if [ ! -x "$exe" ] || [ ! -f "$page/index.html" ]; then
  echo "bench: no built launcher or page under build/; build first (scripts/build.sh)" >&2
  exit 1
fi
cache() { sed -n "s/^$1:STRING=//p" build/CMakeCache.txt; }
here="$(pwd)/tools/window_bench"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cc -O2 -o "$tmp/paintwatch" "$here/paintwatch.c" -lX11 || exit 1
cc -O2 -o "$tmp/barepage" "$here/barepage.c" $(pkg-config --cflags --libs webkit2gtk-4.1 gtk+-3.0) || exit 1

echo "kv-launcher window benchmark ($exe), $(uptime | sed 's/.*load/load/')"

run() { # label title cmd...
  local label=$1 title=$2 n xv w
  shift 2
  w=$(mktemp -d)
  for n in $(seq 150 199); do [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] || break; done
  Xvfb ":$n" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
  xv=$!
  for _ in $(seq 100); do [ -e /tmp/.X11-unix/X$n ] && break; sleep 0.05; done
  DISPLAY=":$n" HOME=$w XDG_CONFIG_HOME=$w/c XDG_DATA_HOME=$w/d XDG_CACHE_HOME=$w/k XDG_RUNTIME_DIR=$w/r \
    WINEPREFIX=$w/w "$tmp/paintwatch" "$title" 2500 "$@" | sed "s/^/$label /" | tee -a "$tmp/runs"
  kill "$xv"
  wait "$xv" 2>/dev/null
  rm -rf "$w"
}
# Offline: nothing may answer on the update service's port.
unshare -n -- true 2>/dev/null && offline=(unshare -n --) || offline=()
for i in $(seq "$runs"); do
  run launcher "Kelvara Launcher" "${offline[@]}" "$exe"
  run bare-same "Bare Page" "$tmp/barepage" "Bare Page" "bare://app/" "$page"
  run bare-hello "Bare Page" "$tmp/barepage" "Bare Page" "file://$here/hello.html"
done
median() {
  grep "^$1 " "$tmp/runs" | grep -o "$2=[0-9.]*" | cut -d= -f2 | sort -n |
    awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'
}
for l in launcher bare-same bare-hello; do
  echo "median $l: first paint $(median $l painted_ms) ms, visually complete $(median $l settled_ms) ms, pss $(median $l pss_mib) MiB, white frames before the first paint $(median $l white_frames)"
done
awk -v a="$(median launcher painted_ms)" -v b="$(median bare-hello painted_ms)" \
  -v s="$(median launcher settled_ms)" -v m="$(median launcher pss_mib)" -v ms="$(median bare-same pss_mib)" \
  'BEGIN { printf "launcher/one-line window: first paint %.2f x (aim 1.25), visually complete %.2f x (aim 1.5); memory %+.0f MiB over the same page (aim +40)\n", a/b, s/b, m-ms }'

echo "idle, $(uptime | sed 's/.*load/load/')"
unshare -n -- sh -c 'ip link set lo up && exec "$@"' sh \
  xvfb-run -a -s "-screen 0 1366x800x24" \
  node tests/e2e/bench_idle.mjs "$exe" "$(cache KV_UPDATE_SERVICE_ORIGIN)" "$(cache KV_WEBSITE_ORIGIN)" "$seconds" |
  grep '^idle'
echo "done, $(uptime | sed 's/.*load/load/')"
