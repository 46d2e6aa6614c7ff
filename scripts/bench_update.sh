#!/usr/bin/env bash
# Game-update benchmark (not a test): builds a signed update archive of SIZE_MIB
# MiB (default 1024), serves it on 127.0.0.1, and times
#   1. curl -o + openssl dgst + unzip of the archive, then sync -f of the folder
#      they wrote (the standard tools, with the files on disk as the update
#      leaves them), and
#   2. update_game through the headless runner kv-invoke (download with hashing,
#      checksum, signature, unpacking, backup, install into a game folder and
#      everything it placed on disk before the version is stored),
# reporting wall time and peak memory of each and the ratio of the two.
#
#   scripts/bench_update.sh [SIZE_MIB]      BUILD_DIR=... to use another build
set -euo pipefail

SIZE_MIB=${1:-1024}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build}
INVOKE=$BUILD/tools/kv-invoke
MAKER=$BUILD/tools/make-signed-archive
for tool in "$INVOKE" "$MAKER" /usr/bin/time curl openssl unzip sync python3; do
  command -v "$tool" >/dev/null || { echo "bench_update: missing $tool (build first: cmake --build $BUILD)" >&2; exit 2; }
done

# Everything lives in a private folder of this user, never the shared /tmp.
BASE=${XDG_CACHE_HOME:-$HOME/.cache}
mkdir -p "$BASE"
WORK=$(mktemp -d "$BASE/kv-bench.XXXXXX")
SERVER_PID=
cleanup() {
  [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
mkdir -p "$WORK/serve" "$WORK/std" "$WORK/game" "$WORK/home/config" "$WORK/home/data" "$WORK/home/cache" "$WORK/run"
chmod 700 "$WORK/run"

echo "generating a signed archive of ${SIZE_MIB} MiB ..."
"$MAKER" "$WORK/serve/client_files.zip" --size $((SIZE_MIB * 1048576)) > "$WORK/gen.txt"
KEY=$(sed -n 's/^public_key=//p' "$WORK/gen.txt")
SHA=$(sed -n 's/^sha256=//p' "$WORK/gen.txt")
SIZE=$(sed -n 's/^size=//p' "$WORK/gen.txt")
# The archive's own writing is no part of either measurement.
sync -f "$WORK"

# A static update service: the archive and the launcher manifest.
python3 "$ROOT/scripts/serve_folder.py" "$WORK/serve" "$WORK/port" &
SERVER_PID=$!
for _ in $(seq 100); do [ -f "$WORK/port" ] && break; sleep 0.05; done
ORIGIN="http://127.0.0.1:$(cat "$WORK/port")"
URL="$ORIGIN/client_files.zip"
cat > "$WORK/serve/manifest" <<JSON
{"data":[{"key":"grid","icon_url":null,"banner_url":null,"update_data":{"version":"bench-2","update_url":"$URL","sha256":"$SHA","size":$SIZE,"release_date":"2024-01-01"}}],"error":false,"msg":null}
JSON

# timed NAME CMD...: runs CMD, records "NAME seconds peak_kib" in $WORK/times.
timed() {
  local name=$1
  shift
  /usr/bin/time -f "%e %M" -o "$WORK/t.$name" "$@"
  echo "$name $(cat "$WORK/t.$name")" >> "$WORK/times"
}

echo "standard tools ..."
timed curl curl -s -o "$WORK/std/client_files.zip" "$URL"
timed openssl openssl dgst -sha256 "$WORK/std/client_files.zip" > /dev/null
# unzip notes the signature block in front of the zip part (exit status 1).
timed unzip sh -c 'unzip -q -o "$1" -d "$2"; [ $? -le 1 ]' sh "$WORK/std/client_files.zip" "$WORK/std/out"
# One flush of the file system that holds what they wrote, as the update does.
timed sync sync -f "$WORK/std/out"
rm -rf "$WORK/std"
sync -f "$WORK"

echo "kv-invoke update_game ..."
printf 'MZ old' > "$WORK/game/Grid.exe"
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/config" XDG_DATA_HOME="$WORK/home/data" \
  XDG_CACHE_HOME="$WORK/home/cache" XDG_RUNTIME_DIR="$WORK/run"
"$INVOKE" --update-service "$ORIGIN" set_game_install_dir "{\"id\":\"grid\",\"path\":\"$WORK/game\"}" > "$WORK/setup.out"
grep -q '"command":"set_game_install_dir","ok":true' "$WORK/setup.out" || { echo "set_game_install_dir failed:" >&2; cat "$WORK/setup.out" >&2; exit 1; }
timed kv-invoke "$INVOKE" --update-service "$ORIGIN" --game-update-key "$KEY" update_game '{"gameId":"grid"}' > "$WORK/update.out"
grep -q '"command":"update_game","ok":true' "$WORK/update.out" || { echo "update_game failed:" >&2; tail -3 "$WORK/update.out" >&2; exit 1; }
[ "$(cat "$WORK/game/Grid.exe")" = "MZ bench" ] || { echo "game folder not updated" >&2; exit 1; }

python3 - "$WORK/times" "$SIZE" "$(grep -c '"event":"update_progress"' "$WORK/update.out")" <<'PY'
import sys
rows = {}
for line in open(sys.argv[1]):
    name, secs, kib = line.split()
    rows[name] = (float(secs), int(kib))
std = [rows[n] for n in ("curl", "openssl", "unzip", "sync")]
std_time = sum(t for t, _ in std)
std_peak = max(m for _, m in std)
kv_time, kv_peak = rows["kv-invoke"]
print(f"archive: {int(sys.argv[2]) / 2**20:.0f} MiB; update_progress events: {sys.argv[3]}")
print(f"standard tools: {std_time:6.2f} s  peak {std_peak / 1024:7.1f} MiB  "
      f"(curl {rows['curl'][0]:.2f} s, openssl dgst {rows['openssl'][0]:.2f} s, "
      f"unzip {rows['unzip'][0]:.2f} s, sync {rows['sync'][0]:.2f} s)")
print(f"kv-invoke:      {kv_time:6.2f} s  peak {kv_peak / 1024:7.1f} MiB")
print(f"time ratio: {kv_time / std_time:.2f} (aim: at most 0.60)")
PY
