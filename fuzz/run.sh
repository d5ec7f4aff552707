#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for the given seconds (default 60),
# starting from the committed seed corpus. Any crash fails the run. Prints the executions.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=$top/build-fuzz
cmake -S "$top" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DFUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
total=0
for target in "$build"/fuzz/fuzz_*; do
  name=$(basename "$target")
  seeds=$top/fuzz/corpus/${name#fuzz_}
  work=$build/corpus/${name#fuzz_}
  mkdir -p "$work"
  log=$build/$name.log
  # A crashing input is kept in the build directory, not wherever this was started.
  if ! "$target" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$build/$name-" \
    "$work" "$seeds" >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "$name: FAILED; the input is in $build/$name-*" >&2
    exit 1
  fi
  runs=$(awk '/stat::number_of_executed_units/ { print $2 }' "$log")
  echo "$name: $runs executions in ${seconds}s, no crash"
  total=$((total + runs))
done
echo "fuzzing: $total executions in all"
