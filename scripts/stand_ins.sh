#!/usr/bin/env bash
# Runs COMMAND beside stand-in services on loopback ports that every run at once
# shares: a run uses the stand-in that already answers on a port, and the
# stand-ins stop when the last run that uses them has ended (each run holds a
# shared lock on LOCK_FILE while its command runs).
#   stand_ins.sh LOCK_FILE [PORT PROGRAM]... -- COMMAND [ARG]...
# Each PROGRAM is started as `PROGRAM PORT`; the result is COMMAND's.
set -euo pipefail
lock=$1
shift
ports=()
programs=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  ports+=("$1")
  programs+=("$2")
  shift 2
done
shift

exec 9>>"$lock"
flock -s 9
answers() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
start=()
for i in "${!ports[@]}"; do
  if answers "${ports[$i]}"; then
    echo "run: using the service that already answers on 127.0.0.1:${ports[$i]}"
  else
    start+=("${ports[$i]}" "${programs[$i]}")
  fi
done
if ((${#start[@]})); then
  # The keeper stops its stand-ins once it gets the lock to itself, that is
  # when every run has ended. It runs in a session of its own, so a Ctrl+C in
  # this run's terminal does not stop stand-ins that another run still uses.
  # shellcheck disable=SC2016
  setsid bash -c '
    lock=$1
    shift
    pids=()
    while [ $# -gt 0 ]; do
      "$2" "$1" &
      pids+=($!)
      shift 2
    done
    flock -x "$lock" true
    kill "${pids[@]}" 2>/dev/null
    wait
  ' keeper "$lock" "${start[@]}" 9>&- &
fi
# The command does not hold the lock: a game that the launcher starts and
# leaves running is no user of the stand-ins. Its status, as the last
# command's, is the run's.
"$@" 9>&-
