#!/usr/bin/env bash
# Power-cut check of the game update (not run in CI: needs root and loop
# devices). The launcher's whole world (home, database, work folder, game
# folder) lives on an ext4 image. A game of old files is updated through the
# headless runner kv-invoke; the moment it answers, the image is copied as the
# disk holds it (what the kernel has not written back is not in the copy: a
# power cut), the copy is mounted and every game file is checked against the
# archive, and the database's version against the update's.
#
#   sudo scripts/powercut_update.sh [SIZE_MIB]     BUILD_DIR=... to use another build
set -euo pipefail

SIZE_MIB=${1:-64}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build}
INVOKE=$BUILD/tools/kv-invoke
MAKER=$BUILD/tools/make-signed-archive
[ "$(id -u)" = 0 ] || { echo "powercut_update: needs root (loop devices, mount)" >&2; exit 2; }
for tool in "$INVOKE" "$MAKER" losetup mkfs.ext4 mount umount sqlite3 unzip python3; do
  command -v "$tool" >/dev/null || { echo "powercut_update: missing $tool" >&2; exit 2; }
done

WORK=$(mktemp -d "${TMPDIR:-/var/tmp}/kv-powercut.XXXXXX")
LIVE= COPY= SERVER_PID=
cleanup() {
  [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null || true
  mountpoint -q "$WORK/copy" && umount "$WORK/copy" || true
  mountpoint -q "$WORK/live" && umount "$WORK/live" || true
  [ -n "$COPY" ] && losetup -d "$COPY" 2>/dev/null || true
  [ -n "$LIVE" ] && losetup -d "$LIVE" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
mkdir -p "$WORK/live" "$WORK/copy" "$WORK/serve" "$WORK/ref"

echo "an ext4 image of $((SIZE_MIB * 4 + 64)) MiB ..."
truncate -s $((SIZE_MIB * 4 + 64))M "$WORK/disk.img"
mkfs.ext4 -q -F "$WORK/disk.img"
LIVE=$(losetup --find --show "$WORK/disk.img")
mount "$LIVE" "$WORK/live"
W=$WORK/live
mkdir -p "$W/home/config" "$W/home/data" "$W/home/cache" "$W/run" "$W/game"
chmod 700 "$W/run"

echo "a signed archive of ${SIZE_MIB} MiB in files of 256 KiB, and the old game ..."
"$MAKER" "$WORK/serve/client_files.zip" --size $((SIZE_MIB * 1048576)) --file-size 262144 > "$WORK/gen.txt"
KEY=$(sed -n 's/^public_key=//p' "$WORK/gen.txt")
SHA=$(sed -n 's/^sha256=//p' "$WORK/gen.txt")
SIZE=$(sed -n 's/^size=//p' "$WORK/gen.txt")
# unzip notes the signature block in front of the zip part (exit status 1).
unzip -q "$WORK/serve/client_files.zip" -d "$WORK/ref" || [ $? -le 1 ]
(cd "$WORK/ref" && find . -type f) | while read -r f; do
  mkdir -p "$(dirname "$W/game/$f")"
  printf 'old %s' "$f" > "$W/game/$f"
done
printf 'old kept file' > "$W/game/kept.txt"
printf '1.0' > "$W/game/version"
FILES=$(cd "$WORK/ref" && find . -type f | wc -l)

python3 "$ROOT/scripts/serve_folder.py" "$WORK/serve" "$WORK/port" &
SERVER_PID=$!
for _ in $(seq 100); do [ -f "$WORK/port" ] && break; sleep 0.05; done
ORIGIN="http://127.0.0.1:$(cat "$WORK/port")"
cat > "$WORK/serve/manifest" <<JSON
{"data":[{"key":"grid","icon_url":null,"banner_url":null,"update_data":{"version":"2.0","update_url":"$ORIGIN/client_files.zip","sha256":"$SHA","size":$SIZE,"release_date":"2024-01-01"}}],"error":false,"msg":null}
JSON

export HOME="$W/home" XDG_CONFIG_HOME="$W/home/config" XDG_DATA_HOME="$W/home/data" \
  XDG_CACHE_HOME="$W/home/cache" XDG_RUNTIME_DIR="$W/run"
"$INVOKE" --update-service "$ORIGIN" set_game_install_dir "{\"id\":\"grid\",\"path\":\"$W/game\"}" > "$WORK/setup.out"
grep -q '"ok":true' "$WORK/setup.out" || { echo "set_game_install_dir failed" >&2; cat "$WORK/setup.out" >&2; exit 1; }
DB=$(find "$W/home" -name '*.db' | head -n1)
sqlite3 "$DB" "UPDATE games SET version = '1.0' WHERE name = 'grid';"
# Everything so far is on disk: only the update's own writes are at stake.
sync -f "$W"

echo "updating $FILES files, then the copy as the disk holds it ..."
"$INVOKE" --update-service "$ORIGIN" --game-update-key "$KEY" update_game '{"gameId":"grid"}' > "$WORK/update.out"
cp --sparse=always "$WORK/disk.img" "$WORK/copy.img"
grep -q '"command":"update_game","ok":true' "$WORK/update.out" || { echo "update_game failed:" >&2; tail -3 "$WORK/update.out" >&2; exit 1; }

COPY=$(losetup --find --show "$WORK/copy.img")
mount "$COPY" "$WORK/copy"
C=$WORK/copy
bad=0
while read -r f; do
  cmp -s "$WORK/ref/$f" "$C/game/$f" || { echo "not the new file: $f ($(stat -c %s "$C/game/$f" 2>/dev/null || echo missing) bytes)"; bad=$((bad + 1)); }
done < <(cd "$WORK/ref" && find . -type f)
[ "$(cat "$C/game/kept.txt" 2>/dev/null)" = "old kept file" ] || { echo "kept.txt lost"; bad=$((bad + 1)); }
[ -e "$C/game/.kv_bak/.kv_restore_pending" ] && { echo "the restore marker survived: the next start would put old files back"; bad=$((bad + 1)); }
VERSION=$(sqlite3 "$C/${DB#"$W"/}" "SELECT version FROM games WHERE name = 'grid';")
[ "$VERSION" = "2.0" ] || { echo "the database says $VERSION"; bad=$((bad + 1)); }
echo "after the power cut: $FILES files checked, database version $VERSION, $bad faults"
[ "$bad" = 0 ]
