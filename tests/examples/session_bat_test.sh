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

# What the driver set-up says, the stand-in answering as $1.
set_up_said() {
  printf '%s\n' "$1 detected" '    Lark!Line captured interrupt 0x14' \
    '    Locking COM1: at 38400 baud' '    Sizing COM1: buffers to RX=4096 and TX=4096 bytes'
}
# What a session on the sample log says, the stand-in answering as $1, the uploads in the
# folder $2 (a Windows path).
sample_session_said() {
  set_up_said "$1"
  printf '%s\n' "received $2\\GAME.ZIP: moved to NEW" "missing $2\\QWKPKT.REP" \
    "received $2\\UTILS.LZH: moved to NEW" 'download list: 5 files'
}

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
sample_session_said 'Lark!Line stand-in 1.0' "$win_bbs\\UPLOAD" >"$work/expected"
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

# A log whose names an uploader made up, beside a resident stand-in of the test's own: only a
# file right in UPLOAD moves, and never over one waiting in NEW; the BBS's own list, a file
# elsewhere, another computer's share (which IF EXIST would reach out to) and paths with ".."
# are named as skipped before anything is looked at; no wildcard is passed on (OTHER.ZI? is
# read as OTHER.ZI); names written to run as commands, which Windows allows, move as names.
wine "$bin/larkline.exe" --id "Lark!Line service" >/dev/null || fail "the stand-in did not start"
rm -rf "$bbs" && mkdir -p "$bbs/UPLOAD" "$bbs/NEW" "$work/secret"
cp "$src/demo/filelst.dwn" "$bbs/"
echo older >"$bbs/NEW/GAME.ZIP"
echo newer >"$bbs/UPLOAD/GAME.ZIP"
echo other >"$bbs/UPLOAD/OTHER.ZIP"
echo private >"$work/secret/private.txt"
odd='A&ECHO.INJECTED
A^B
A)B
%PATH%
$(touch${IFS}INJECTED)
A;ECHO.INJECTED'
printf '%s\n' "$odd" | while IFS= read -r name; do echo odd >"$bbs/UPLOAD/$name"; done
win_upload="$win_bbs\\UPLOAD"
skipped="$win_bbs\\filelst.dwn
$(windows_path "$work/secret/private.txt")
$win_upload\\..\\filelst.dwn
\\\\host\\share\\x
$win_upload\\"
{
  printf '%s\n' "$win_upload\\GAME.ZIP" "$skipped" "$win_upload\\*.ZIP" "$win_upload\\OTHER.ZI?"
  printf '%s\n' "$odd" | sed "s/^/$(printf '%s' "$win_upload" | sed 's/[\\&/]/\\&/g')\\\\/"
} | while IFS= read -r name; do
  printf 'R 1 9600 bps 9 cps 0 errors 1 1024 %s 1\r\n' "$name"
done >"$work/crafted.log"
run_session "$work/crafted.log" "$bbs"
status=$?
[ "$status" -eq 0 ] || fail "crafted names: exit status $status"
{
  set_up_said 'Lark!Line service'
  printf '%s\n' "kept $win_upload\\GAME.ZIP in UPLOAD: NEW holds a GAME.ZIP already"
  printf '%s\n' "$skipped" "$win_upload\\.ZIP" | while IFS= read -r name; do
    printf '%s\n' "skipped $name: not a file in $win_upload"
  done
  printf '%s\n' "missing $win_upload\\OTHER.ZI"
  printf '%s\n' "$odd" | while IFS= read -r name; do
    printf '%s\n' "received $win_upload\\$name: moved to NEW"
  done
  echo 'download list: 5 files'
} >"$work/expected"
tr -d '\r' <"$work/out" >"$work/seen"
cmp -s "$work/expected" "$work/seen" || { fail "crafted names"; diff "$work/expected" "$work/seen"; }
[ "$(cat "$bbs/NEW/GAME.ZIP" "$bbs/UPLOAD/GAME.ZIP" "$bbs/UPLOAD/OTHER.ZIP")" = "older
newer
other" ] || fail "an upload went over the one waiting in NEW, or a wildcard moved one"
cmp -s "$src/demo/filelst.dwn" "$bbs/filelst.dwn" || fail "filelst.dwn was touched"
[ "$(cat "$work/secret/private.txt")" = private ] || fail "a file outside UPLOAD was moved"
[ "$(ls "$bbs/NEW" | LC_ALL=C sort)" = "$(printf '%s\n' GAME.ZIP "$odd" | LC_ALL=C sort)" ] ||
  fail "NEW holds $(ls "$bbs/NEW")"
find "$work" -name 'INJECTED*' | grep -q . && fail "a name ran as a command"

# A quote in a name, which Windows allows in none: wine's cmd calls the comparison a syntax
# error where Windows' compares; either way the name stays data and nothing moves.
before=$(ls "$bbs/NEW" "$bbs/UPLOAD")
printf 'R 1 9600 bps 9 cps 0 errors 1 1024 %s\\A"B&ECHO.INJECTED 1\r\n' "$win_upload" >"$work/quote.log"
run_session "$work/quote.log" "$bbs"
tr -d '\r' <"$work/out" >"$work/seen"
grep -q '^INJECTED' "$work/seen" && fail "a name with a quote ran as a command: $(cat "$work/seen")"
[ "$(ls "$bbs/NEW" "$bbs/UPLOAD")" = "$before" ] || fail "a name with a quote moved a file"
tail -n 1 "$work/seen" | grep -qx 'download list: 5 files' || fail "a name with a quote: $(cat "$work/seen")"

# With the programs beside it and not on the PATH, as README.txt allows.
mkdir "$work/beside"
cp "$src/examples/SESSION.BAT" "$src/examples/SAMPLE.BAT" "$bin"/*.exe "$work/beside/"
rm -rf "$bbs" && mkdir -p "$bbs/UPLOAD" && cp "$src/demo/filelst.dwn" "$bbs/"
WINEPATH= wine cmd /c "$(windows_path "$work/beside/SESSION.BAT")" "$(windows_path "$work/DSZLOG")" \
  "$(windows_path "$bbs")" </dev/null >"$work/out" 2>&1 || fail "beside the programs: exit status $?"
tr -d '\r' <"$work/out" | tail -n 1 | grep -qx 'download list: 5 files' ||
  fail "beside the programs: $(cat "$work/out")"

# The worked example on the sample data, in one command, from examples/ (samples in ../demo)
# with the programs on the PATH and from a folder that holds it all, as the zip does.
wine "$bin/larkline.exe" stop >/dev/null 2>&1
cp "$src/demo/sample.dszlog" "$src/demo/filelst.dwn" "$work/beside/"
for sample in "$src/examples/SAMPLE.BAT" "$work/beside/SAMPLE.BAT"; do
  WINEPATH=$(windows_path "$bin") wine cmd /c "$(windows_path "$sample")" </dev/null >"$work/out" 2>&1 ||
    fail "$sample: exit status $?"
  tr -d '\r' <"$work/out" | sed 's/dtt-sample-[0-9]*/dtt-sample-N/g' >"$work/seen"
  scratch=$(sed -n 's/^> SESSION "\(.*\)\\DSZLOG" .*/\1/p' "$work/seen")
  {
    printf '%s\n' "> SESSION \"$scratch\\DSZLOG\" \"$scratch\\BBS\""
    sample_session_said 'Lark!Line stand-in 1.0' "$scratch\\BBS\\UPLOAD"
    printf '%s\n' 'NEW holds:' GAME.ZIP UTILS.LZH 'FILELIST:' \
      'C:\FILES\README.TXT' 'C:\BBS\UTILS\PKZ204G.EXE' 'D:\GAMES\PUZZLE\TETRIS.ZIP' \
      '\ALLFILES.LST' '  E:\NEWS\NEWS.TXT'
  } >"$work/expected"
  [ -n "$scratch" ] && cmp -s "$work/expected" "$work/seen" ||
    { fail "$sample"; diff "$work/expected" "$work/seen"; }
done
exit $failed
