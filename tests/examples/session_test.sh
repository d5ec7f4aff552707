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

# What the driver set-up says, the stand-in answering as $1.
set_up_said() {
  echo "$1 detected"
  echo '    Lark!Line captured interrupt 0x14'
  echo '    Locking COM1: at 38400 baud'
  echo '    Sizing COM1: buffers to RX=4096 and TX=4096 bytes'
}
# What a session on the sample log says, the stand-in answering as $1.
sample_session_said() {
  set_up_said "$1"
  printf '%s\n' 'received C:\BBS\UPLOAD\GAME.ZIP: moved to NEW' \
    'missing C:\BBS\UPLOAD\QWKPKT.REP' 'received C:\BBS\UPLOAD\UTILS.LZH: moved to NEW' \
    'download list: 5 files'
}

root=$work/root
mkdir -p "$root/C/BBS/UPLOAD"
cp "$src/demo/filelst.dwn" "$root/C/BBS/"
echo game >"$root/C/BBS/UPLOAD/GAME.ZIP"
echo utils >"$root/C/BBS/UPLOAD/UTILS.LZH"   # QWKPKT.REP never arrived

sh "$src/examples/session.sh" "$src/demo/sample.dszlog" "$root" >"$work/out" 2>&1
status=$?
[ "$status" -eq 0 ] || fail "exit status $status"
tr -d '\r' <"$work/out" >"$work/seen"
sample_session_said 'Lark!Line stand-in 1.0' >"$work/expected"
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

# A stand-in already resident (the user's service, say) is used and left resident.
larkline --id "Lark!Line service" >/dev/null || fail "the stand-in did not start"
sh "$src/examples/session.sh" "$src/demo/sample.dszlog" "$root" >"$work/out" 2>&1 ||
  fail "beside a resident stand-in: $(cat "$work/out")"
head -n 1 "$work/out" | tr -d '\r' | grep -qx 'Lark!Line service detected' ||
  fail "beside a resident stand-in: $(cat "$work/out")"
larkline status >/dev/null 2>&1 || fail "the session unloaded a stand-in it did not load"
larkline stop >/dev/null

# The rest beside a resident stand-in at an endpoint of its own.
export XDG_RUNTIME_DIR="$work/runtime-resident"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
larkline --id "Lark!Line service" >/dev/null || fail "the resident stand-in did not start"

# A log whose names an uploader made up: only a file right in UPLOAD moves, and never over one
# waiting in NEW; the BBS's own list, a file elsewhere, a path out of ROOT, a link and names
# written to run as commands in sh or cmd are named as skipped, and all stay as they were.
rm -rf "$root" && mkdir -p "$root/C/BBS/UPLOAD" "$root/C/BBS/NEW" "$root/C/secret"
cp "$src/demo/filelst.dwn" "$root/C/BBS/"
echo older >"$root/C/BBS/NEW/GAME.ZIP"
echo newer >"$root/C/BBS/UPLOAD/GAME.ZIP"
echo private >"$root/C/secret/private.txt"
echo secret >"$work/outside"
ln -s ../filelst.dwn "$root/C/BBS/UPLOAD/LIST.ZIP"
names='C:\BBS\UPLOAD\GAME.ZIP
C:\BBS\filelst.dwn
C:\secret\private.txt
C:\BBS\UPLOAD\..\filelst.dwn
C:\..\..\outside
C:\BBS\UPLOAD\LIST.ZIP
C:\BBS\UPLOAD\A&ECHO.INJECTED
C:\BBS\UPLOAD\A"B
C:\BBS\UPLOAD\A^B
C:\BBS\UPLOAD\A)B
C:\BBS\UPLOAD\%PATH%
C:\BBS\UPLOAD\$(touch${IFS}INJECTED)
C:\BBS\UPLOAD\`touch${IFS}INJECTED`
C:\BBS\UPLOAD\A;touch${IFS}INJECTED
C:\BBS\UPLOAD\..'
printf '%s\n' "$names" | while IFS= read -r name; do
  printf 'R 1 9600 bps 9 cps 0 errors 1 1024 %s 1\r\n' "$name"
done >"$work/crafted.log"
(cd "$work" && sh "$src/examples/session.sh" "$work/crafted.log" "$root") >"$work/out" 2>&1 ||
  fail "crafted names: exit status $?"
{
  set_up_said 'Lark!Line service'
  echo 'kept C:\BBS\UPLOAD\GAME.ZIP in UPLOAD: NEW holds a GAME.ZIP already'
  printf '%s\n' "$names" | sed -n '2,5p' | sed 's/.*/skipped &: not a file in C:\\BBS\\UPLOAD/'
  echo 'skipped C:\BBS\UPLOAD\LIST.ZIP: a link, not an uploaded file'
  printf '%s\n' "$names" | sed -n '7,$p' | sed 's/.*/skipped &: not a file in C:\\BBS\\UPLOAD/'
  echo 'download list: 5 files'
} >"$work/expected"
tr -d '\r' <"$work/out" >"$work/seen"
cmp -s "$work/expected" "$work/seen" || { fail "crafted names"; diff "$work/expected" "$work/seen"; }
[ "$(cat "$root/C/BBS/NEW/GAME.ZIP" "$root/C/BBS/UPLOAD/GAME.ZIP")" = "older
newer" ] || fail "an upload went over the one waiting in NEW"
cmp -s "$src/demo/filelst.dwn" "$root/C/BBS/filelst.dwn" || fail "filelst.dwn was touched"
[ "$(cat "$root/C/secret/private.txt" "$work/outside")" = "private
secret" ] || fail "a file outside UPLOAD was moved"
[ -L "$root/C/BBS/UPLOAD/LIST.ZIP" ] || fail "the link in UPLOAD was moved"
[ "$(ls "$root/C/BBS/NEW")" = GAME.ZIP ] || fail "NEW holds $(ls "$root/C/BBS/NEW")"
find "$work" "$src" -name 'INJECTED*' | grep -q . && fail "a name ran as a command"

# The worked example on the sample data, in one command; the resident stand-in answers it.
sh "$src/examples/sample_session.sh" >"$work/out" 2>&1 || fail "sample_session.sh: exit status $?"
{
  echo '$ sh examples/session.sh demo/sample.dszlog ROOT'
  sample_session_said 'Lark!Line service'
  cat <<'END'
NEW holds: GAME.ZIP UTILS.LZH
UPLOAD holds: 
filelist:
    C:\FILES\README.TXT
    C:\BBS\UTILS\PKZ204G.EXE
    D:\GAMES\PUZZLE\TETRIS.ZIP
    \ALLFILES.LST
      E:\NEWS\NEWS.TXT
END
} >"$work/expected"
tr -d '\r' <"$work/out" >"$work/seen"
cmp -s "$work/expected" "$work/seen" || { fail "sample_session.sh"; diff "$work/expected" "$work/seen"; }
exit $failed
