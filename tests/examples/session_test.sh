#!/bin/sh
# Runs examples/session.sh on the demo data with the built programs, beside a stand-in of its
# own (a private XDG_RUNTIME_DIR), and checks what it printed, did and left behind.
#   session_test.sh BIN SOURCE_DIR
set -u
bin=$1
src=$2
work=$(mktemp -d)
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
PATH=$bin:$PATH
export PATH
trap 'larkline stop >/dev/null 2>&1; rm -rf "$work"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }

root=$work/root
mkdir -p "$root/C/BBS/UPLOAD"
cp "$src/demo/filelst.dwn" "$root/C/BBS/"
echo game >"$root/C/BBS/UPLOAD/GAME.ZIP"
echo utils >"$root/C/BBS/UPLOAD/UTILS.LZH"   # QWKPKT.REP never arrived

sh "$src/examples/session.sh" "$src/demo/sample.dszlog" "$root" >"$work/out" 2>&1
status=$?
[ "$status" -eq 0 ] || fail "exit status $status"
tr -d '\r' <"$work/out" >"$work/seen"
cat >"$work/expected" <<'END'
Lark!Line stand-in 1.0 detected
    Lark!Line captured interrupt 0x14
    Locking COM1: at 38400 baud
    Sizing COM1: buffers to RX=4096 and TX=4096 bytes
received C:\BBS\UPLOAD\GAME.ZIP: moved to NEW
missing C:\BBS\UPLOAD\QWKPKT.REP
received C:\BBS\UPLOAD\UTILS.LZH: moved to NEW
download list: 5 files
END
cmp -s "$work/expected" "$work/seen" || { fail "output"; diff "$work/expected" "$work/seen"; }
[ "$(cat "$root/C/BBS/NEW/GAME.ZIP" "$root/C/BBS/NEW/UTILS.LZH")" = "game
utils" ] || fail "the uploads were not moved to NEW"
[ -e "$root/C/BBS/UPLOAD/GAME.ZIP" ] && fail "GAME.ZIP left in UPLOAD"
printf 'C:\\FILES\\README.TXT\r\nC:\\BBS\\UTILS\\PKZ204G.EXE\r\nD:\\GAMES\\PUZZLE\\TETRIS.ZIP\r\n\\ALLFILES.LST\r\n  E:\\NEWS\\NEWS.TXT\r\n' >"$work/filelist"
cmp -s "$work/filelist" "$root/C/BBS/filelist" || fail "filelist"
larkline status >/dev/null 2>&1 && fail "the stand-in outlived the session"

# A log XFERPICK cannot read (a directory) stops the session with 1, the driver unloaded.
sh "$src/examples/session.sh" "$root" "$root" >"$work/out" 2>&1
status=$?
[ "$status" -eq 1 ] || fail "unreadable log: exit status $status"
tail -n 1 "$work/out" | grep -qx 'session: XFERPICK could not list the uploads' ||
  fail "unreadable log: $(cat "$work/out")"
larkline status >/dev/null 2>&1 && fail "unreadable log: the stand-in outlived the session"

# A log whose names try to leave ROOT: refused, nothing outside ROOT touched.
echo secret >"$work/outside"
printf 'R  1 9600 bps 9 cps 0 errors 1 1024 C:\\..\\..\\outside 1\r\n' >"$work/evil.log"
sh "$src/examples/session.sh" "$work/evil.log" "$root" >"$work/out" 2>&1
grep -q '^skipped C:\\\.\.\\\.\.\\outside: not a plain DOS path' "$work/out" ||
  fail "path outside ROOT: $(cat "$work/out")"
[ -e "$work/outside" ] || fail "a file outside ROOT was moved"

# A stand-in already resident (the user's service, say) is used and left resident.
larkline --id "Lark!Line service" >/dev/null || fail "the stand-in did not start"
sh "$src/examples/session.sh" "$src/demo/sample.dszlog" "$root" >"$work/out" 2>&1 ||
  fail "beside a resident stand-in: $(cat "$work/out")"
head -n 1 "$work/out" | tr -d '\r' | grep -qx 'Lark!Line service detected' ||
  fail "beside a resident stand-in: $(cat "$work/out")"
larkline status >/dev/null 2>&1 || fail "the session unloaded a stand-in it did not load"
exit $failed
