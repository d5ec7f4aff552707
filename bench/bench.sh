#!/usr/bin/env bash
# One benchmark run: XFERPICK against mawk, against the machine floor and against the
# 128-byte I/O floor, DWNLIST against its floor, start-up against /bin/true, and peak
# memory. Prints one table of ratios, and where XFERPICK's time goes.
# The machine floor is what this machine needs to see the log and put out the list at all:
# a full scan of the log (wc -l) and the list written in 64 KiB writes. The 128-byte floor
# (io_floor) makes the same reads as XFERPICK and writes the list one 128-byte block a write.
# Usage: bench/bench.sh [log bytes] [list records]     (defaults: 500000000 and 1000000)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
log_bytes=${1:-500000000}
records=${2:-1000000}
bin=$top/build/bin
gen=$top/build/bench
data=$top/build/bench-data
mkdir -p "$data"

if ! command -v hyperfine >/dev/null || ! command -v mawk >/dev/null || [ ! -x /usr/bin/time ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update >/dev/null && apt-get install -y hyperfine mawk time </dev/null >/dev/null
fi

log=$data/dszlog.$log_bytes
[ -f "$log" ] || "$gen/gen_dszlog" "$log_bytes" > "$log"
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

# The big runs go in interleaved rounds (each command once a round), so that a change in the
# machine's load touches every command alike; a measure is the median of the rounds.
rounds=5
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

list_dir=$data/list
have_dwnlist=0
if [ -x "$bin/DWNLIST" ]; then
  have_dwnlist=1
  mkdir -p "$list_dir" "$data/empty-list"
  [ -f "$list_dir/filelst.dwn.$records" ] || "$gen/gen_filelst" "$records" > "$list_dir/filelst.dwn.$records"
  cp "$list_dir/filelst.dwn.$records" "$list_dir/filelst.dwn"
  : > "$data/empty-list/filelst.dwn"
  (cd "$list_dir" && "$bin/DWNLIST" > echo.expected && cp filelist list.expected)
  # The floor reads every record as DWNLIST does (42 bytes a read) and writes the same
  # echo and list bytes in 128-byte blocks.
  add dl "cd $list_dir && $bin/DWNLIST > echo.out"
  add fl "cd $list_dir && $gen/io_floor filelst.dwn 42 128 echo.expected echo.floor list.expected list.floor"
fi

for round in $(seq 0 "$rounds"); do  # round 0 warms the caches and is not counted
  for name in "${timed[@]}"; do
    /usr/bin/time -f '%e %U %S' -o "$data/time.$name.$round" bash -c "${command[$name]}"
  done
done
median() {  # median elapsed (or, with a second argument 2 or 3, user or system) seconds
  for round in $(seq 1 "$rounds"); do cut -d' ' -f"${2:-1}" "$data/time.$1.$round"; done | sort -n |
    sed -n "$(((rounds + 1) / 2))p"
}
cpu() {  # median user + system seconds of a timed command over the counted rounds
  for round in $(seq 1 "$rounds"); do awk '{ printf "%.2f\n", $2 + $3 }' "$data/time.$1.$round"; done |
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
instructions() {  # instructions MODE: instructions a line of XFERPICK MODE
  head -c 16000000 "$log" > "$data/dszlog.16m"
  local lines total
  lines=$(wc -l < "$data/dszlog.16m")
  total=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$bin/XFERPICK" "$1" \
    < "$data/dszlog.16m" 2>&1 >"$data/out.16m" | awk '/Collected/ { print $NF }')  # a file, as timed
  awk -v t="$total" -v l="$lines" 'BEGIN { printf "%.0f", t / l }'
}

echo
echo "log: $(stat -c %s "$log") bytes, $(wc -l < "$log") lines; list: $records records;" \
  "$(nproc) cores, $(uname -m)"
echo
echo "| measure                            |       ours |  reference |  ratio | goal                   |"
echo "|------------------------------------|------------|------------|--------|------------------------|"
row "XFERPICK -I / mawk" "$(median xi)" "$(median mi)" "at most 0.20"
row "XFERPICK -A / mawk" "$(median xa)" "$(median ma)" "at most 0.20"
row "XFERPICK -I / machine floor" "$(median xi)" "$(median wi)" "at most 3.00"
row "XFERPICK -A / machine floor" "$(median xa)" "$(median wa)" "at most 3.00"
row "XFERPICK -I / 128-byte I/O floor" "$(median xi)" "$(median fi)" "-"
row "XFERPICK -A / 128-byte I/O floor" "$(median xa)" "$(median fa)" "-"
row "mawk, incoming / machine floor" "$(median mi)" "$(median wi)" "-"
row "mawk, all / machine floor" "$(median ma)" "$(median wa)" "-"
if [ "$have_dwnlist" = 1 ]; then
  row "DWNLIST / 128-byte I/O floor" "$(median dl)" "$(median fl)" "as before"
fi
# On a machine shared with other work the elapsed times wander with its load; the processor
# time each command used (user + system) wanders less.
row "XFERPICK -I / mawk, CPU time" "$(cpu xi)" "$(cpu mi)" "at most 0.20"
row "XFERPICK -A / mawk, CPU time" "$(cpu xa)" "$(cpu ma)" "at most 0.20"
row "XFERPICK -I / machine floor, CPU" "$(cpu xi)" "$(cpu wi)" "at most 3.00"
row "XFERPICK -A / machine floor, CPU" "$(cpu xa)" "$(cpu wa)" "at most 3.00"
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
  if command -v valgrind >/dev/null; then printf '; %s instructions a line' "$(instructions "-$mode")"; fi
  echo
done
echo "peak RSS of XFERPICK -A: ${rss_small} KiB on 1 KB, ${rss_big} KiB on $(stat -c %s "$log") bytes" \
  "(difference $((rss_big - rss_small)) KiB; goal: within 64 KiB)"
