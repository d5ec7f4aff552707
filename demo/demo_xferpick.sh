#!/usr/bin/env bash
# XFERPICK on a sample DSZLOG: uploads, downloads, and both.
set -u
here=$(cd "$(dirname "$0")" && pwd)
show() { sed -e 's/\r$//' -e 's/^/    /'; }

echo "== XFERPICK: the sample transfer log (demo/sample.dszlog)"
show < "$here/sample.dszlog"
for mode in -I -O -A; do
  echo
  echo "== XFERPICK $mode <sample.dszlog"
  "$BIN/XFERPICK" "$mode" < "$here/sample.dszlog" | show
  echo "   (exit status ${PIPESTATUS[0]})"
done
echo
echo "== XFERPICK with no argument prints its usage"
"$BIN/XFERPICK" < /dev/null | show
echo "   (exit status ${PIPESTATUS[0]})"
echo
