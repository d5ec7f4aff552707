#!/bin/sh
# The stand-in's life cycle as a sysop's scripts run it, with no pause between the steps, many
# times over: start, stop, start; start, LL_Setup R, start; two starts at once; and start, stop,
# start again beside two busy processes. A cycle fails when a start is refused, when a driver
# still answers after its stop returned, or when two starts at once do not leave exactly one
# resident and the other ending with 2. A count of correct cycles, not a timing.
# Usage: life_cycle_stress.sh BIN_DIR CYCLES [SUFFIX [LAUNCHER...]]
#   CYCLES of each kind; SUFFIX ends the programs' names (.exe); LAUNCHER runs them (wine).
set -u
bin=$1
cycles=$2
suffix=${3:-}
[ $# -ge 3 ] && shift 3 || shift $#
launcher="$*"

# A stand-in of this test's own, in a runtime directory given to its programs alone, so that
# a stand-in left behind can be told by it.
work=$(mktemp -d)
chmod 700 "$work"
busy=""
stop_busy() {
  for pid in $busy; do kill "$pid" 2>/dev/null; done
  busy=""
}
cleanup() {
  stop_busy
  XDG_RUNTIME_DIR="$work" $launcher "$bin/larkline$suffix" stop >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

larkline() { XDG_RUNTIME_DIR="$work" $launcher "$bin/larkline$suffix" "$@" >"$work/out" 2>&1; }
ll_setup() { XDG_RUNTIME_DIR="$work" $launcher "$bin/LL_Setup$suffix" "$@" >"$work/out" 2>&1; }
failures=0
fail() {
  failures=$((failures + 1))
  echo "FAILED: $1 (cycle $2): $(cat "$work/out")"
}

# start, the given stop, then the driver must be gone and the next start must not be refused.
start_stop_start() {  # kind, cycle, stop command...
  kind=$1
  cycle=$2
  shift 2
  larkline || { fail "$kind: start refused" "$cycle"; return; }
  "$@" || { fail "$kind: the stop failed" "$cycle"; return; }
  if larkline status; then fail "$kind: a driver answers after the stop returned" "$cycle"; fi
  larkline || { fail "$kind: the start after the stop was refused" "$cycle"; return; }
  larkline stop || fail "$kind: the last stop failed" "$cycle"
}

removed() { ll_setup R && grep -q 'Lark!Line removed from memory' "$work/out"; }

i=0
while [ $i -lt "$cycles" ]; do
  start_stop_start "start, stop, start" $i larkline stop
  i=$((i + 1))
done
i=0
while [ $i -lt "$cycles" ]; do
  start_stop_start "start, LL_Setup R, start" $i removed
  i=$((i + 1))
done
i=0
while [ $i -lt "$cycles" ]; do
  XDG_RUNTIME_DIR="$work" $launcher "$bin/larkline$suffix" >"$work/a" 2>&1 &
  a=$!
  XDG_RUNTIME_DIR="$work" $launcher "$bin/larkline$suffix" >"$work/b" 2>&1 &
  b=$!
  wait $a
  status_a=$?
  wait $b
  status_b=$?
  cat "$work/a" "$work/b" >"$work/out"
  case "$status_a$status_b" in
    02 | 20) ;;
    *) fail "two starts at once ended with $status_a and $status_b" $i ;;
  esac
  larkline stop || fail "two starts at once: the stop failed" $i
  if larkline status; then fail "two starts at once: a second driver is left" $i; fi
  i=$((i + 1))
done
sh -c 'while :; do :; done' &
busy="$busy $!"
sh -c 'while :; do :; done' &
busy="$busy $!"
i=0
while [ $i -lt "$cycles" ]; do
  start_stop_start "beside two busy processes" $i larkline stop
  i=$((i + 1))
done

stop_busy

# No stand-in of this test's may outlive its stop, reachable or not. Where processes can be
# looked at (Linux, programs run directly), none may still have this runtime directory.
if [ -z "$launcher" ] && [ -r /proc/self/environ ]; then
  for environ in /proc/[0-9]*/environ; do
    if { tr '\0' '\n' <"$environ"; } 2>/dev/null | grep -qx "XDG_RUNTIME_DIR=$work"; then
      failures=$((failures + 1))
      echo "FAILED: a stand-in is left: $environ"
    fi
  done
fi

echo "$failures of $((4 * cycles)) cycles failed"
[ "$failures" -eq 0 ]
