#!/usr/bin/env bash
# `cmake --install` into a fresh prefix yields exactly the launcher, its desktop
# entry, its metadata and its icons, valid by the desktop's own validators; the
# installed launcher, started from elsewhere with a fresh home, maps its window
# with the application id as its class and the installed icon. Runs under the
# display of xvfb-run.
#   install_test.sh BUILD_DIR APP_ID
set -uo pipefail
build=$1
id=$2
work=$(mktemp -d)
prefix=$work/prefix
launcher_pid=""
cleanup() {
  if [ -n "$launcher_pid" ]; then
    kill "$launcher_pid" 2>/dev/null
    wait "$launcher_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
failed=0
check() {
  local what=$1
  shift
  if out=$("$@" 2>&1); then echo "ok - $what"; else
    echo "not ok - $what"
    [ -z "$out" ] || echo "$out" | sed 's/^/    /'
    failed=1
  fi
}
same() { [ "$1" = "$2" ] || printf 'expected:\n%s\ngot:\n%s\n' "$2" "$1" >&2; [ "$1" = "$2" ]; }
# Width x height from a PNG's header.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{print $3*256+$4 "x" $7*256+$8}'; }

if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  echo "not ok - cmake --install"
  cat "$work/install.log"
  exit 1
fi

apps=share/icons/hicolor
check "only the launcher and its desktop files are installed" same \
  "$(cd "$prefix" && find . ! -type d | sort)" \
  "$(printf './%s\n' bin/kv-launcher "share/applications/$id.desktop" "share/metainfo/$id.metainfo.xml" \
    "$apps/32x32/apps/$id.png" "$apps/128x128/apps/$id.png" "$apps/128x128@2/apps/$id.png" \
    "$apps/scalable/apps/$id.svg" | sort)"
check "the desktop entry is valid" desktop-file-validate "$prefix/share/applications/$id.desktop"
entry=$prefix/share/applications/$id.desktop
program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
check "the desktop entry starts the installed launcher with the installed icon" same \
  "$(env PATH="$prefix/bin" /bin/sh -c 'command -v "$1"' sh "$program") $(sed -n 's/^Icon=//p' "$entry")" \
  "$prefix/bin/kv-launcher $id"
check "the metadata is valid" appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml"
check "the icons have their folders' sizes" same \
  "$(png_size "$prefix/$apps/32x32/apps/$id.png") $(png_size "$prefix/$apps/128x128/apps/$id.png") $(png_size "$prefix/$apps/128x128@2/apps/$id.png")" \
  "32x32 128x128 256x256"
check "the scalable icon is an SVG picture" grep -q '<svg ' "$prefix/$apps/scalable/apps/$id.svg"

# The installed launcher, from another folder, with a fresh home and the
# prefix's share folder where the desktop looks for icons.
home=$work/home
mkdir -p "$home/.config" "$home/.local/share" "$home/.cache" "$home/run"
chmod 700 "$home/run"
(cd "$work" && exec env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run" XDG_DATA_DIRS="$prefix/share:/usr/share" \
  LANGUAGE=en LC_ALL=C.UTF-8 PATH="$prefix/bin:/usr/bin:/bin" kv-launcher >"$work/launcher.log" 2>&1) &
launcher_pid=$!
window=""
for _ in $(seq 600); do
  window=$(xwininfo -root -tree 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) "Kelvara Launcher".*/\1/p' | head -1)
  [ -n "$window" ] && xwininfo -id "$window" | grep -q 'Map State: IsViewable' && break
  window=""
  kill -0 "$launcher_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$window" ]; then
  echo "not ok - the installed launcher maps its window"
  sed 's/^/    /' "$work/launcher.log"
  exit 1
fi
echo "ok - the installed launcher maps its window"
check "the window's class is the application id" same \
  "$(xprop -id "$window" WM_CLASS)" "WM_CLASS(STRING) = \"$id\", \"$id\""
# The embedded stand-in picture has 32 x 32 pixels only; the theme's icon all sizes.
check "the window shows the installed icon" same \
  "$(xprop -id "$window" _NET_WM_ICON | grep -o 'Icon (128 x 128)')" "Icon (128 x 128)"

exit $failed
