#!/usr/bin/env bash
# Checks the registry lookup against a real Wine (outside CI; needs `wine`,
# `wine64` and the MinGW-w64 compiler: on Debian 12 the packages wine, wine64
# and gcc-mingw-w64-x86-64). A small Windows program writes Need for Speed
# Carbon's install folder into a fresh prefix and keeps running, and kv-invoke
# (built with the tests) auto-detects the game while the wineserver holds the
# value in memory:
#   (a) a value that a running program wrote is found before Wine writes system.reg;
#   (b) a value changed after Wine wrote the old one to system.reg reads as changed;
#   (c) folders named "Café" and "Spiele Ü" are found.
#   check_wine_live.sh [BUILD_DIR]   (default: build)
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
invoke=$build/tools/kv-invoke
for tool in wine wineserver x86_64-w64-mingw32-gcc; do
  command -v "$tool" >/dev/null || {
    echo "check_wine_live: $tool is missing (apt-get install wine wine64 gcc-mingw-w64-x86-64)" >&2
    exit 2
  }
done
[ -x "$invoke" ] || {
  echo "check_wine_live: $invoke is missing: build with the tests first (scripts/build.sh)" >&2
  exit 2
}

work=$(mktemp -d)
writer_pid=""
cleanup() {
  exec 7>&- 2>/dev/null
  [ -z "$writer_pid" ] || wait "$writer_pid" 2>/dev/null
  WINEPREFIX=$work/prefix wineserver -k 2>/dev/null
  # Debian's Wine leaves its server's folder (the lock file) behind; the
  # prefix's record names it, made for this prefix alone.
  local made
  made=$(cat "$work/prefix/wineserver" 2>/dev/null)
  [[ ! "$made" =~ ^wine-[A-Za-z0-9]{6}$ ]] || rm -rf "${TMPDIR:-/tmp}/$made"
  rm -rf "$work"
}
trap cleanup EXIT
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export HOME=$work/home XDG_CONFIG_HOME=$work/home/config XDG_DATA_HOME=$work/home/data
mkdir -p "$HOME"
failed=0

# Writes each line of its input as the value, answers "written", and runs
# until its input ends.
cat >"$work/writer.c" <<'C'
#include <windows.h>
#include <stdio.h>
#include <string.h>
int main(void) {
  char line[1024];
  wchar_t value[1024];
  HKEY key;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                      L"Software\\Wow6432Node\\Electronic Arts\\Need for Speed Carbon", 0, NULL,
                      0, KEY_WRITE, NULL, &key, NULL) != ERROR_SUCCESS)
    return 1;
  while (fgets(line, sizeof line, stdin)) {
    line[strcspn(line, "\r\n")] = 0;
    int n = MultiByteToWideChar(CP_UTF8, 0, line, -1, value, 1024);
    if (n == 0 || RegSetValueExW(key, L"Install Dir", 0, REG_SZ, (const BYTE*)value,
                                 (DWORD)(n * sizeof(wchar_t))) != ERROR_SUCCESS)
      return 2;
    printf("written\n");
    fflush(stdout);
  }
  RegCloseKey(key);
  return 0;
}
C
x86_64-w64-mingw32-gcc -O2 -o "$work/writer.exe" "$work/writer.c" || exit 2

echo "# Wine: $(wine --version 2>/dev/null)"
wine wineboot -i >/dev/null 2>&1
wineserver -w
drive_c=$work/prefix/drive_c
mkdir -p "$drive_c/Games/Café" "$drive_c/Spiele Ü/NFS"
touch "$drive_c/Games/Café/nfsc.exe" "$drive_c/Spiele Ü/NFS/nfsc.exe"

start_writer() {
  rm -f "$work/ctl" "$work/writer.out"
  mkfifo "$work/ctl"
  wine "$work/writer.exe" <"$work/ctl" >"$work/writer.out" 2>/dev/null &
  writer_pid=$!
  exec 7>"$work/ctl"
}
stop_writer() {
  exec 7>&-
  wait "$writer_pid"
  writer_pid=""
  wineserver -w # the server writes the registry files as it exits
}
# Writes a value and waits for the program to say it did.
write_value() {
  local before
  before=$(grep -c written "$work/writer.out" 2>/dev/null)
  printf '%s\n' "$1" >&7
  for _ in $(seq 100); do
    [ "$(grep -c written "$work/writer.out" 2>/dev/null)" -gt "${before:-0}" ] && return 0
    sleep 0.1
  done
  echo "the writer did not answer" >&2
  return 1
}
detected() {
  "$invoke" auto_detect_game '{"id":"need_for_speed_carbon"}' 2>/dev/null |
    sed -n 's/.*"command":"auto_detect_game".*"path":"\([^"]*\)".*/\1/p'
}
server_dir() {
  local d
  for d in /run/user/"$(id -u)"/wine /tmp/.wine-"$(id -u)" "${TMPDIR:-/tmp}/$(cat "$WINEPREFIX/wineserver" 2>/dev/null)"; do
    ls -d "$d"/server-* 2>/dev/null
  done | head -1
}
check() {
  if [ "$2" = "$3" ]; then echo "ok - $1"; else
    echo "not ok - $1: found '$2', expected '$3'"
    failed=1
  fi
}

start_writer
write_value 'C:\Games\Café\' || exit 1
echo "# wineserver folder: $(server_dir)"
in_file=$(grep -c 'Need for Speed Carbon' "$WINEPREFIX/system.reg")
cafe=$(detected)
check "(a) the value a running program wrote is found while system.reg lacks the key" \
  "$in_file $cafe" "0 $drive_c/Games/Café"
stop_writer
echo "# system.reg once the server ended: $(grep '"Install Dir"' "$WINEPREFIX/system.reg")"

start_writer
write_value 'C:\Spiele Ü\NFS' || exit 1
in_file=$(grep -c 'Spiele' "$WINEPREFIX/system.reg")
spiele=$(detected)
check "(b) a value changed while system.reg holds the old one reads as changed" \
  "$in_file $spiele" "0 $drive_c/Spiele Ü/NFS"
check "(c) the folders 'Café' and 'Spiele Ü' are found through the running server" \
  "$cafe|$spiele" "$drive_c/Games/Café|$drive_c/Spiele Ü/NFS"
stop_writer
exit $failed
