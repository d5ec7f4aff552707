#!/usr/bin/env bash
# One benchmark run: XFERPICK against mawk, against the machine floor and against the
# 128-byte I/O floor, DWNLIST against its floor, start-up against /bin/true, and peak
# memory. Prints one table of ratios, and where XFERPICK's time goes.
# The machine floor is what this machine needs to see the log and put out the list at all:
# a full scan of the log (wc -l) and the list written in 64 KiB writes. The 128-byte floor
# (io_floor) makes the same reads as XFERPICK and writes the list one 128-byte block a write.
# The files lie on a tmpfs where the machine has one (/dev/shm), so that no disk's writeback
# blurs the times; the table says where they lay.
# Usage: bench/bench.sh [log bytes] [list records]     (defaults: 500000000 and 1000000)
# With BENCH_BEFORE set to another XFERPICK (an earlier build, say), that one is timed in the
# same rounds and the table compares the two.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
log_bytes=${1:-500000000}
records=${2:-1000000}
before=${BENCH_BEFORE:-}
bin=$top/build/bin
gen=$top/build/bench

if ! command -v hyperfine >/dev/null || ! command -v mawk >/dev/null || [ ! -x /usr/bin/time ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update >/dev/null && apt-get install -y hyperfine mawk time </dev/null >/dev/null
fi

# A directory of this run's own on a tmpfs with room for the log, the lists and their copies;
# else in the build directory, on whatever it lies on. Removed at the end either way.
room_needed=$((3 * log_bytes + 200 * records + (256 << 20)))
data=
for dir in /dev/shm "${XDG_RUNTIME_DIR:-}"; do
  if [ -n "$dir" ] && [ -d "$dir" ] && [ -w "$dir" ] && [ "$(stat -f -c %T "$dir")" = tmpfs ] &&
    [ "$(($(stat -f -c '%a * %S' "$dir")))" -gt "$room_needed" ]; then
    data=$(mktemp -d "$dir/xferpick-bench.XXXXXX")
    break
  fi
done
[ -n "$data" ] || data=$(mktemp -d "$top/build/bench-data.XXXXXX")
trap 'rm -rf "$data"' EXIT
where="$(stat -f -c %T "$data") ($(dirname "$data"))"

log=$data/dszlog
"$gen/gen_dszlog" "$log_bytes" > "$log"
head -c 1000 "$log" > "$data/dszlog.1k"

# The same selections in awk: the eleventh field of lines whose code starts with a letter
# other than E, e, L or l (capital only for -I).
awk_in='$1 ~ /^[A-DF-KM-Z]/ { printf "%s\r\n", $11 }'
awk_all='$1 ~ /^[A-DF-KM-Za-df-km-z]/ { printf "%s\r\n", $11 }'
mawk "$awk_in" < "$log" > "$data/expected.in"
mawk "$awk_all" < "$log" > "$data/expected.all"
"$bin/XFERPICK" -I < "$log" > "$data/out.in"
"$bin/XFERPICK" -A < "$log" > "$data/out.all"
cmp -s "$data/out.in" "$data/expected.in" || { echo "XFERPICK -I and mawk disagree" >&2; exit 1; }
cmp -s "$data/out.all" "$data/expected.all" || { echo "XFERPICK -A and mawk disagree" >&2; exit 1; }
if [ -n "$before" ]; then
  "$before" -A < "$log" > "$data/before.all"
  cmp -s "$data/before.all" "$data/expected.all" || { echo "$before -A and mawk disagree" >&2; exit 1; }
fi

# The big runs go in interleaved rounds (each command once a round), so that a change in the
# machine's load touches every command alike; a measure is the median of the rounds.
rounds=7
declare -A command
timed=()
add() { command[$1]=$2; timed+=("$1"); }
add xi "$bin/XFERPICK -I < $log > $data/out.in"
add mi "mawk '$awk_in' < $log > $data/mawk.in"
add wi "wc -l < $log > /dev/null && $gen/io_floor /dev/null 65536 65536 $data/expected.in $data/machine.in"
add fi "$gen/io_floor $log 65536 128 $data/expected.in $data/floor.in"
add xa "$bin/XFERPICK -A < $log > $data/out.all"
add ma "mawk '$awk_all' < $log > $data/mawk.all"
add wa "wc -l < $log > /dev/null && $gen/io_floor /dev/null 65536 65536 $data/expected.all $data/machine.all"
add fa "$gen/io_floor $log 65536 128 $data/expected.all $data/floor.all"
if [ -n "$before" ]; then
  add bi "$before -I < $log > $data/before.in"
  add ba "$before -A < $log > $data/before.all"
fi

list_dir=$data/list
have_dwnlist=0
if [ -x "$bin/DWNLIST" ]; then
  have_dwnlist=1
  mkdir -p "$list_dir" "$data/empty-list"
  "$gen/gen_filelst" "$records" > "$list_dir/filelst.dwn"
  : > "$data/empty-list/filelst.dwn"
  (cd "$list_dir" && "$bin/DWNLIST" > echo.expected && cp filelist list.expected)
  # The floor reads every record as DWNLIST does (42 bytes a read) and writes the same
  # echo and list bytes in 128-byte blocks.
  add dl "cd $list_dir && $bin/DWNLIST > echo.out"
  add fl "cd $list_dir && $gen/io_floor filelst.dwn 42 128 echo.expected echo.floor list.expected list.floor"
fi

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
TIMEFORMAT='%3R %3U %3S'  # elapsed, user and system seconds, to the millisecond
for round in $(seq 0 "$rounds"); do  # round 0 warms the caches and is not counted
  for name in "${timed[@]}"; do
    { time bash -c "${command[$name]}"; } 2> "$data/time.$name.$round"
  done
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
median() {  # median elapsed (or, with a second argument 2 or 3, user or system) seconds
  for round in $(seq 1 "$rounds"); do cut -d' ' -f"${2:-1}" "$data/time.$1.$round"; done | sort -n |
    sed -n "$(((rounds + 1) / 2))p"
}
cpu() {  # median user + system seconds of a timed command over the counted rounds
  for round in $(seq 1 "$rounds"); do awk '{ printf "%.3f\n", $2 + $3 }' "$data/time.$1.$round"; done |
    sort -n | sed -n "$(((rounds + 1) / 2))p"
}
startup() {  # median seconds of command N (0-based) in a hyperfine CSV
  awk -F, -v row="$(($2 + 2))" 'NR == row { print $(NF - 4) }' "$1"
}

hyperfine --warmup 20 --runs 300 --style none -N --export-csv "$data/startup.csv" \
  "$bin/XFERPICK -I" "/bin/true" >/dev/null 2>&1
if [ "$have_dwnlist" = 1 ]; then
  (cd "$data/empty-list" && hyperfine --warmup 20 --runs 300 --style none -N \
    --export-csv "$data/startup-dwnlist.csv" "$bin/DWNLIST" >/dev/null 2>&1)
fi

# Peak RSS wanders by a page table or two from run to run: take the median of five.
rss() {  # rss INPUT: median peak RSS in KiB of XFERPICK -A on INPUT
  for _ in 1 2 3 4 5; do
    /usr/bin/time -f %M "$bin/XFERPICK" -A < "$1" 2>&1 >/dev/null | tail -n 1
  done | sort -n | sed -n 3p
}
rss_small=$(rss "$data/dszlog.1k")
rss_big=$(rss "$log")

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
row() { printf '| %-34s | %8.3f s | %8.3f s | %6s | %-22s |\n' "$1" "$2" "$3" "$(ratio "$2" "$3")" "$4"; }

# Instructions a line, when valgrind is at hand: callgrind on the first 16 MB of the log.
# Valgrind runs no AVX-512: under it XFERPICK takes AVX2 where the processor has it.
head -c 16000000 "$log" > "$data/dszlog.16m"
lines_16m=$(wc -l < "$data/dszlog.16m")
instructions() {  # instructions PROGRAM ARGUMENT...: instructions a line on the 16 MB
  local total
  total=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" \
    < "$data/dszlog.16m" 2>&1 >"$data/out.16m" | awk '/Collected/ { print $NF }')  # a file, as timed
  awk -v t="$total" -v l="$lines_16m" 'BEGIN { printf "%.0f", t / l }'
}

echo
echo "log: $(stat -c %s "$log") bytes, $(wc -l < "$log") lines; list: $records records;" \
  "$(nproc) cores, $(uname -m); files on $where"
echo "load average (1, 5, 15 min): $load_before before the rounds, $load_after after"
echo
echo "| measure                            |       ours |  reference |  ratio | goal                   |"
echo "|------------------------------------|------------|------------|--------|------------------------|"
row "XFERPICK -I / mawk" "$(median xi)" "$(median mi)" "at most 0.125"
row "XFERPICK -A / mawk" "$(median xa)" "$(median ma)" "at most 0.125"
row "XFERPICK -I / machine floor" "$(median xi)" "$(median wi)" "-"
row "XFERPICK -A / machine floor" "$(median xa)" "$(median wa)" "at most 1.50"
row "XFERPICK -I / 128-byte I/O floor" "$(median xi)" "$(median fi)" "-"
row "XFERPICK -A / 128-byte I/O floor" "$(median xa)" "$(median fa)" "-"
row "mawk, incoming / machine floor" "$(median mi)" "$(median wi)" "-"
row "mawk, all / machine floor" "$(median ma)" "$(median wa)" "-"
if [ -n "$before" ]; then
  row "XFERPICK -I / before" "$(median xi)" "$(median bi)" "-"
  row "XFERPICK -A / before" "$(median xa)" "$(median ba)" "-"
  row "before -I / mawk" "$(median bi)" "$(median mi)" "-"
  row "before -A / mawk" "$(median ba)" "$(median ma)" "-"
  row "before -A / machine floor" "$(median ba)" "$(median wa)" "-"
fi
if [ "$have_dwnlist" = 1 ]; then
  row "DWNLIST / 128-byte I/O floor" "$(median dl)" "$(median fl)" "as before"
fi
# On a machine shared with other work the elapsed times wander with its load; the processor
# time each command used (user + system) wanders less.
row "XFERPICK -I / mawk, CPU time" "$(cpu xi)" "$(cpu mi)" "at most 0.125"
row "XFERPICK -A / mawk, CPU time" "$(cpu xa)" "$(cpu ma)" "at most 0.125"
row "XFERPICK -I / machine floor, CPU" "$(cpu xi)" "$(cpu wi)" "-"
row "XFERPICK -A / machine floor, CPU" "$(cpu xa)" "$(cpu wa)" "at most 1.50"
if [ -n "$before" ]; then
  row "XFERPICK -I / before, CPU" "$(cpu xi)" "$(cpu bi)" "-"
  row "XFERPICK -A / before, CPU" "$(cpu xa)" "$(cpu ba)" "-"
fi
if [ "$have_dwnlist" = 1 ]; then
  row "DWNLIST / 128-byte floor, CPU" "$(cpu dl)" "$(cpu fl)" "-"
fi
s=$data/startup.csv
row "XFERPICK start-up / /bin/true" "$(startup "$s" 0)" "$(startup "$s" 1)" "at most 0.80"
if [ "$have_dwnlist" = 1 ]; then
  row "DWNLIST start-up / /bin/true" "$(startup "$data/startup-dwnlist.csv" 0)" "$(startup "$s" 1)" "at most 0.80"
fi
echo
for mode in I A; do
  x=x$(echo "$mode" | tr IA ia)
  printf 'XFERPICK -%s: user %s s, system %s s (median)' "$mode" "$(median "$x" 2)" "$(median "$x" 3)"
  if command -v valgrind >/dev/null; then
    printf '; instructions a line: %s' "$(instructions "$bin/XFERPICK" "-$mode")"
    printf ' (basic path %s)' "$(instructions "$gen/name_list" "-$mode" basic)"
    if [ -n "$before" ]; then printf ', before %s' "$(instructions "$before" "-$mode")"; fi
  fi
  echo
done
if [ -n "$before" ]; then
  for mode in I A; do
    b=b$(echo "$mode" | tr IA ia)
    printf 'before -%s: user %s s, system %s s (median)\n' "$mode" "$(median "$b" 2)" "$(median "$b" 3)"
  done
fi
echo "instructions the picker uses here: $("$gen/name_list" --which)"
echo "peak RSS of XFERPICK -A: ${rss_small} KiB on 1 KB, ${rss_big} KiB on $(stat -c %s "$log") bytes" \
  "(difference $((rss_big - rss_small)) KiB; goal: within 64 KiB)"
