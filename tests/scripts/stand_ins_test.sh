#!/usr/bin/env bash
# Two runs at once share the stand-in services: closing the first leaves the
# stand-in answering for the second, closing the second stops it, and a later
# run starts its own again.
#   stand_ins_test.sh STAND_INS_SCRIPT STAND_IN_PROGRAM
set -uo pipefail
script=$1
program=$2
work=$(mktemp -d)
pids=()
cleanup() {
  touch "$work/a.stop" "$work/b.stop" "$work/c.stop"
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
failed=0
check() {
  if eval "$2"; then echo "ok - $1"; else
    echo "not ok - $1"
    failed=1
  fi
}
# Whether a service answers on PORT (the stand-in's port when none is given).
answers() { (exec 3<>"/dev/tcp/127.0.0.1/${1:-$port}") 2>/dev/null; }
# Waits up to 10 s for a condition.
until_true() {
  for _ in $(seq 100); do
    eval "$1" && return 0
    sleep 0.1
  done
  return 1
}
port=""
for _ in $(seq 50); do
  candidate=$((20000 + RANDOM % 40000))
  if ! answers "$candidate"; then
    port=$candidate
    break
  fi
done
[ -n "$port" ] || {
  echo "not ok - no free port"
  exit 1
}
# A run: its command stands for the launcher, which runs until NAME.stop exists.
run() {
  local name=$1
  bash "$script" "$work/lock" "$port" "$program" -- \
    bash -c 'touch "$1.started"; until [ -e "$1.stop" ]; do sleep 0.1; done; exit 7' sh "$work/$name" \
    >"$work/$name.out" 2>&1 &
  pids+=($!)
}

run a
a=${pids[-1]}
check "the first run starts the stand-in" "until_true '[ -e $work/a.started ] && answers'"
run b
b=${pids[-1]}
check "the second run starts" "until_true '[ -e $work/b.started ]'"
check "the second run uses the first run's stand-in" \
  "grep -q 'using the service that already answers on 127.0.0.1:$port' $work/b.out"
touch "$work/a.stop"
wait "$a"
check "a run ends with its command's status" "[ $? = 7 ]"
sleep 0.5
check "the stand-in answers for the second run after the first has ended" answers
touch "$work/b.stop"
wait "$b"
check "the stand-in stops with the last run" "until_true '! answers'"
run c
check "a later run starts a stand-in of its own" \
  "until_true '[ -e $work/c.started ] && answers' && ! grep -q 'already answers' $work/c.out"
touch "$work/c.stop"
check "which stops with it" "until_true '! answers'"
exit $failed
