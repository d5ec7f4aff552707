#!/bin/sh
# Runs examples/SESSION.BAT in wine's cmd with the Windows programs, on the demo data (the
# sample log's upload folder moved to a scratch folder), beside a stand-in of its own, and
# checks what it printed, did and left behind. Run under tests/os/windows/with_wine.sh.
#   session_bat_test.sh WINDOWS_BIN SOURCE_DIR
set -u
bin=$1
src=$2
work=$(mktemp -d)
export XDG_RUNTIME_DIR="$work/run"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
trap 'wine "$bin/larkline.exe" stop >/dev/null 2>&1; rm -rf "$work"' EXIT
failed=0
fail() { printf 'FAILED: %s\n' "$*"; failed=1; }
windows_path() { winepath -w "$1" 2>/dev/null; }

bbs=$work/bbs
mkdir -p "$bbs/UPLOAD"
cp "$src/demo/filelst.dwn" "$bbs/"
echo game >"$bbs/UPLOAD/GAME.ZIP"
echo utils >"$bbs/UPLOAD/UTILS.LZH"   # QWKPKT.REP never arrived
win_bbs=$(windows_path "$bbs")
# The sample log's C:\BBS\UPLOAD\ is the scratch folder's UPLOAD here.
sed "s|C:\\\\BBS\\\\UPLOAD\\\\|$(printf '%s' "$win_bbs" | sed 's/\\/\\\\/g')\\\\UPLOAD\\\\|" \
  "$src/demo/sample.dszlog" >"$work/DSZLOG"

run_session() {  # log, bbs folder
  WINEPATH=$(windows_path "$bin") wine cmd /c "$(windows_path "$src/examples/SESSION.BAT")" \
    "$(windows_path "$1")" "$(windows_path "$2")" </dev/null >"$work/out" 2>&1
}

run_session "$work/DSZLOG" "$bbs"
status=$?
[ "$status" -eq 0 ] || fail "exit status $status"
tr -d '\r' <"$work/out" >"$work/seen"
cat >"$work/expected" <<END
Lark!Line stand-in 1.0 detected
    Lark!Line captured interrupt 0x14
    Locking COM1: at 38400 baud
    Sizing COM1: buffers to RX=4096 and TX=4096 bytes
received $win_bbs\\UPLOAD\\GAME.ZIP: moved to NEW
missing $win_bbs\\UPLOAD\\QWKPKT.REP
received $win_bbs\\UPLOAD\\UTILS.LZH: moved to NEW
download list: 5 files
END
cmp -s "$work/expected" "$work/seen" || { fail "output"; diff "$work/expected" "$work/seen"; }
[ "$(cat "$bbs/NEW/GAME.ZIP" "$bbs/NEW/UTILS.LZH" 2>/dev/null)" = "game
utils" ] || fail "the uploads were not moved to NEW"
printf 'C:\\FILES\\README.TXT\r\nC:\\BBS\\UTILS\\PKZ204G.EXE\r\nD:\\GAMES\\PUZZLE\\TETRIS.ZIP\r\n\\ALLFILES.LST\r\n  E:\\NEWS\\NEWS.TXT\r\n' >"$work/filelist"
cmp -s "$work/filelist" "$bbs/filelist" || fail "filelist"
wine "$bin/larkline.exe" status >/dev/null 2>&1 && fail "the stand-in outlived the session"

# A log that is not there stops the session with 1, the driver unloaded.
run_session "$work/missing.log" "$bbs"
status=$?
[ "$status" -eq 1 ] || fail "missing log: exit status $status"
tr -d '\r' <"$work/out" | tail -n 1 |
  grep -qxF "session: no transfer log $(windows_path "$work/missing.log")" ||
  fail "missing log: $(cat "$work/out")"
wine "$bin/larkline.exe" status >/dev/null 2>&1 && fail "missing log: the stand-in outlived the session"

# Names that are not plain full paths, or that would run as commands, are only data.
echo secret >"$work/outside"
printf 'R 1 9600 bps 9 cps 0 errors 1 1024 %s\\..\\outside 1\r\nR 1 9600 bps 9 cps 0 errors 1 1024 X&ECHO.INJECTED 1\r\n' \
  "$win_bbs" >"$work/evil.log"
run_session "$work/evil.log" "$bbs"
tr -d '\r' <"$work/out" >"$work/seen"
grep -qxF "skipped $win_bbs\\..\\outside: not a plain DOS path" "$work/seen" ||
  fail "path with ..: $(cat "$work/seen")"
grep -q '^INJECTED' "$work/seen" && fail "a name ran as a command: $(cat "$work/seen")"
[ -e "$work/outside" ] || fail "a file outside the folder was moved"
exit $failed
