#!/usr/bin/env bash
# Power-cut check of the game update (not run in CI: needs root and loop
# devices). The launcher's whole world (home, database, work folder, game
# folder) lives on an ext4 image mounted with commit=1. A game of old files is
# updated through the headless runner kv-invoke; twice during the download and
# from the Installing step on every CUT_EVERY seconds, the image is cloned as
# the disk holds it (what the kernel has not written back is not in a clone: a
# power cut at that moment), and once more when the update answers. Each clone
# is then started from as after a restart, in the same place: the launcher's
# start-up puts back an interrupted update, every game file must be whole old
# (the files the update adds gone) or whole new, the database's version must
# not claim new files that are not there, and the next update must install at
# its first attempt.
#
#   sudo scripts/powercut_update.sh [SIZE_MIB] [MAX_CUTS]
#   BUILD_DIR=... to use another build; CUT_EVERY=seconds between clones while
#   installing (0.1)
set -euo pipefail

SIZE_MIB=${1:-64}
MAX_CUTS=${2:-60}
CUT_EVERY=${CUT_EVERY:-0.1}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build}
INVOKE=$BUILD/tools/kv-invoke
MAKER=$BUILD/tools/make-signed-archive
[ "$(id -u)" = 0 ] || { echo "powercut_update: needs root (loop devices, mount)" >&2; exit 2; }
for tool in "$INVOKE" "$MAKER" losetup mkfs.ext4 mount umount sqlite3 unzip python3; do
  command -v "$tool" >/dev/null || { echo "powercut_update: missing $tool" >&2; exit 2; }
done

WORK=$(mktemp -d "${TMPDIR:-/var/tmp}/kv-powercut.XXXXXX")
LIVE= COPY= HOST= SERVER_PID= UPDATE_PID=
# A loop device lets go of its file a moment after it is detached.
unmount() {
  for _ in $(seq 50); do
    mountpoint -q "$1" || return 0
    umount "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  umount "$1"
}
cleanup() {
  local status=$?
  [ -n "$UPDATE_PID" ] && kill "$UPDATE_PID" 2>/dev/null || true
  [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null || true
  unmount "$WORK/live" || true
  [ -n "$COPY" ] && losetup -d "$COPY" 2>/dev/null || true
  [ -n "$LIVE" ] && losetup -d "$LIVE" 2>/dev/null || true
  unmount "$WORK/host" || true
  [ -n "$HOST" ] && losetup -d "$HOST" 2>/dev/null || true
  mountpoint -q "$WORK/live" || mountpoint -q "$WORK/host" || rm -rf "$WORK" || true
  exit "$status"
}
trap cleanup EXIT
mkdir -p "$WORK/live" "$WORK/host" "$WORK/serve" "$WORK/ref"
IMAGE_MIB=$((SIZE_MIB * 4 + 64))

# A copy made by reading the image while the kernel writes it can be torn (its
# blocks from different moments: no power cut looks like that); a clone is one
# instant. Where this file system cannot clone, the images live on an XFS one
# that can.
IMAGES=$WORK
: > "$WORK/probe"
if ! cp --reflink=always "$WORK/probe" "$WORK/probe.clone" 2>/dev/null; then
  if command -v mkfs.xfs >/dev/null; then
    truncate -s $((IMAGE_MIB * 3 + 512))M "$WORK/host.img"
    mkfs.xfs -q -m reflink=1 "$WORK/host.img"
    HOST=$(losetup --find --show "$WORK/host.img")
    mount "$HOST" "$WORK/host"
    IMAGES=$WORK/host
  else
    echo "powercut_update: no file system here clones files (mkfs.xfs would make one):"
    echo "  the copies are read while written and may be torn"
  fi
fi
mkdir -p "$IMAGES/cuts"

echo "an ext4 image of $IMAGE_MIB MiB ..."
truncate -s "${IMAGE_MIB}M" "$IMAGES/disk.img"
mkfs.ext4 -q -F "$IMAGES/disk.img"
LIVE=$(losetup --find --show "$IMAGES/disk.img")
# Journal commits every second, so a copy catches the renames of the apply
# journalled before the file system is synced.
mount -o commit=1 "$LIVE" "$WORK/live"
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
# Two of every three files replace an old one; the third is added (some in
# folders the game does not have yet).
(cd "$WORK/ref" && find . -type f | sort) > "$WORK/files.txt"
n=0
: > "$WORK/added.txt"
while read -r f; do
  n=$((n + 1))
  if [ $((n % 3)) = 0 ]; then echo "$f" >> "$WORK/added.txt"; continue; fi
  mkdir -p "$(dirname "$W/game/$f")"
  printf 'old %s' "$f" > "$W/game/$f"
done < "$WORK/files.txt"
printf 'old kept file' > "$W/game/kept.txt"
printf '1.0' > "$W/game/version"
FILES=$(cd "$WORK/ref" && find . -type f | wc -l)

python3 "$ROOT/scripts/serve_folder.py" "$WORK/serve" "$WORK/port" 2>"$WORK/server.log" &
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

echo "updating $FILES files ($(wc -l < "$WORK/added.txt") added), copying the disk every $CUT_EVERY s ..."
# A clone where the host file system can make one, else a plain copy.
snapshot() { cp --reflink=auto --sparse=always "$IMAGES/disk.img" "$1"; }
"$INVOKE" --update-service "$ORIGIN" --game-update-key "$KEY" update_game '{"gameId":"grid"}' > "$WORK/update.out" &
UPDATE_PID=$!
# Two cuts during the download; from the Installing step on, one after another.
cuts=0
while kill -0 "$UPDATE_PID" 2>/dev/null && [ "$cuts" -lt "$MAX_CUTS" ]; do
  if grep -q '"step":"Installing"' "$WORK/update.out"; then
    cuts=$((cuts + 1))
    snapshot "$IMAGES/cuts/$(printf %03d "$cuts").img"
    sleep "$CUT_EVERY"
  elif [ "$cuts" -lt 2 ]; then
    cuts=$((cuts + 1))
    snapshot "$IMAGES/cuts/$(printf %03d "$cuts").img"
    sleep 0.5
  else
    sleep 0.01
  fi
done
wait "$UPDATE_PID"
UPDATE_PID=
cuts=$((cuts + 1))
snapshot "$IMAGES/cuts/$(printf %03d "$cuts").img"  # right after Done
grep -q '"command":"update_game","ok":true' "$WORK/update.out" || { echo "update_game failed:" >&2; tail -3 "$WORK/update.out" >&2; exit 1; }
unmount "$WORK/live"
losetup -d "$LIVE"
LIVE=

# One copy as the restarted machine sees it: at the live path, so the paths in
# the database hold. Prints one line; counts faults in `bad`.
DBREL=${DB#"$W"/}
check_cut() {
  local img=$1 faults=0 empty=0 missing=0 marker=no version state old new
  COPY=$(losetup --find --show "$img")
  mount "$COPY" "$WORK/live"
  [ -e "$W/game/.kv_bak/.kv_restore_pending" ] && marker=yes
  # What the cut left before any start-up: the files the update adds.
  while read -r f; do
    if [ ! -e "$W/game/$f" ]; then missing=$((missing + 1))
    elif [ ! -s "$W/game/$f" ]; then empty=$((empty + 1)); fi
  done < "$WORK/added.txt"
  "$INVOKE" --update-service "$ORIGIN" is_updater_service_available '{}' > "$WORK/start.out" 2>&1 || true
  version=$(sqlite3 "$W/$DBREL" "SELECT version FROM games WHERE name = 'grid';")
  old=0 new=0
  while read -r f; do
    if cmp -s "$WORK/ref/$f" "$W/game/$f"; then new=$((new + 1))
    elif grep -qxF "$f" "$WORK/added.txt"; then
      [ -e "$W/game/$f" ] && { echo "  $(basename "$img"): added file left behind: $f ($(stat -c %s "$W/game/$f") bytes)"; faults=$((faults + 1)); }
    elif [ "$(cat "$W/game/$f" 2>/dev/null)" = "old $f" ]; then old=$((old + 1))
    else echo "  $(basename "$img"): neither old nor new: $f ($(stat -c %s "$W/game/$f" 2>/dev/null || echo missing) bytes)"; faults=$((faults + 1)); fi
  done < "$WORK/files.txt"
  # All new under the old version is a cut between the install and storing
  # the version: the next update installs the same files again.
  if [ "$new" = "$FILES" ]; then state=new
  elif [ "$new" = 0 ]; then state=old
  else state=mixed; echo "  $(basename "$img"): $new of $FILES files new"; faults=$((faults + 1)); fi
  [ "$state" != new ] && [ "$version" = 2.0 ] && { echo "  $(basename "$img"): version 2.0 over old files"; faults=$((faults + 1)); }
  [ "$(cat "$W/game/kept.txt" 2>/dev/null)" = "old kept file" ] || { echo "  kept.txt lost"; faults=$((faults + 1)); }
  [ -e "$W/game/.kv_bak" ] && { echo "  $(basename "$img"): a backup survived the start-up"; faults=$((faults + 1)); }
  [ -n "$(find "$W/game" -name '*.kv_partial' | head -n1)" ] && { echo "  $(basename "$img"): a .kv_partial survived"; faults=$((faults + 1)); }
  local next=-
  if [ "$version" != 2.0 ]; then
    "$INVOKE" --update-service "$ORIGIN" --game-update-key "$KEY" update_game '{"gameId":"grid"}' > "$WORK/next.out" 2>&1 || true
    if grep -q '"command":"update_game","ok":true' "$WORK/next.out"; then
      next=ok
      while read -r f; do cmp -s "$WORK/ref/$f" "$W/game/$f" || { next=incomplete; break; }; done < "$WORK/files.txt"
    else next=failed; fi
    [ "$next" = ok ] || faults=$((faults + 1))
  fi
  echo "$(basename "$img"): marker $marker, added files empty $empty missing $missing before the start-up; after: version $version, $old old, $new new, next update $next, $faults faults"
  unmount "$WORK/live"
  losetup -d "$COPY"
  COPY=
  bad=$((bad + faults))
  [ "$marker" = yes ] && mid=$((mid + 1))
  rm -f "$img"
}

bad=0 mid=0
for img in "$IMAGES"/cuts/*.img; do check_cut "$img"; done
echo "after $cuts power cuts ($mid mid-install, the marker on disk): $FILES files each, $bad faults"
[ "$bad" = 0 ]
