#!/usr/bin/env bash
# LL_Setup configuring the larkline stand-in driver, its settings before and after.
set -u
show() { sed -e 's/\r$//' -e 's/^/    /'; }
work=$(mktemp -d)
# A runtime directory of the demo's own: the stand-in it starts and stops is not the user's.
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 0700 "$XDG_RUNTIME_DIR"
trap '"$BIN/larkline" stop >/dev/null 2>&1; rm -rf "$work"' EXIT

echo "== larkline --log requests.log   (the stand-in driver goes resident)"
"$BIN/larkline" --log "$work/requests.log" 2>&1 | show
echo
echo "== larkline status"
"$BIN/larkline" status 2>&1 | show
echo
echo "== LL_Setup C I L2=2400 S1=512,256 L1=0 X"
"$BIN/LL_Setup" C I L2=2400 S1=512,256 L1=0 X | show
echo "   (exit status ${PIPESTATUS[0]})"
echo
echo "== larkline status   (the settings outlived LL_Setup's run)"
"$BIN/larkline" status 2>&1 | show
echo
echo "== the stand-in's request log"
show < "$work/requests.log"
echo
echo "== LL_Setup R"
"$BIN/LL_Setup" R | show
echo "   (exit status ${PIPESTATUS[0]})"
echo
echo "== larkline status   (removed: none is resident)"
"$BIN/larkline" status 2>&1 | show
echo "   (exit status ${PIPESTATUS[0]})"
echo
echo "== LL_Setup C   (no driver)"
"$BIN/LL_Setup" C | show
echo "   (exit status ${PIPESTATUS[0]})"
echo
echo "== LL_Setup with no arguments prints its usage"
"$BIN/LL_Setup" | show
echo "   (exit status ${PIPESTATUS[0]})"
echo
