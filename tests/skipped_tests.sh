#!/bin/sh
# After ctest: one line per skipped test with the reason it gave. The names come from ctest's
# console output (BUILD_DIR/ctest.out), the reasons from its log of each test's output: what
# GoogleTest printed after "Skipped", or else the test's first line of output.
#   skipped_tests.sh BUILD_DIR
dir=$1
names=$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$dir/ctest.out" 2>/dev/null)
[ -n "$names" ] || exit 0
echo
echo "Skipped tests, and why:"
printf '%s\n' "$names" | awk -v log_file="$dir/Testing/Temporary/LastTest.log" '
  NR == FNR { wanted[$0] = 1; order[++count] = $0; next }
  /^[0-9]+\/[0-9]+ Testing: / { name = substr($0, index($0, "Testing: ") + 9); inside = 0; next }
  !(name in wanted) { next }
  $0 == "Output:" { inside = 1; taking = 0; next }
  $0 == "<end of output>" { inside = 0; next }
  !inside || $0 ~ /^-+$/ { next }
  / Skipped$/ && !(name in why) { taking = 1; next }
  taking && /^\[  SKIPPED \]/ { taking = 0; next }
  taking && $0 != "" { text = (name in why) ? why[name] " " $0 : $0; why[name] = text; next }
  !(name in first) && $0 != "" && $0 !~ /^(Running main|Note: Google Test filter)/ { first[name] = $0 }
  END {
    for (i = 1; i <= count; i++) {
      n = order[i]
      reason = (n in why) ? why[n] : (n in first) ? first[n] : "(no reason given)"
      print "  " n ": " reason
    }
  }
' - "$dir/Testing/Temporary/LastTest.log"
