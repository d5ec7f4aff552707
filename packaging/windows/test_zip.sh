#!/usr/bin/env bash
# What a Windows user gets: the zip must hold exactly the programs, README.txt with CR LF
# lines (every file it names there), LICENSE.txt (LICENSE with CR LF lines), the HTML manual
# pages, SESSION.BAT, SAMPLE.BAT and the sample files; the programs must import system DLLs
# alone, XFERPICK and DWNLIST unpacked from it must give the exact bytes on the demo data under
# wine, its LL_Setup must set up its larkline, and its SAMPLE.BAT must run the worked session
# with nothing on the PATH. Run after `make windows-package`, inside
# tests/os/windows/with_wine.sh:
#   bash packaging/windows/test_zip.sh [WINDOWS_BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build-windows}")
version=$(sed -n 's/^project([^ ]* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
zip=$build/package/dos-transfer-tools-$version-win64.zip
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "windows package test: $*" >&2
  exit 1
}

[ -f "$zip" ] || fail "no $zip"
(cd "$work" && cmake -E tar xf "$zip")
top=$work/dos-transfer-tools-$version-win64
expected="DWNLIST.exe
DWNLIST.html
LICENSE.txt
LL_Setup.exe
LL_Setup.html
README.txt
SAMPLE.BAT
SESSION.BAT
XFERPICK.exe
XFERPICK.html
filelst.dwn
larkline.exe
larkline.html
sample.dszlog"
listing=$(cd "$top" && find . ! -type d -printf '%P\n' | LC_ALL=C sort)
[ "$listing" = "$expected" ] || fail "the zip holds"$'\n'"$listing"$'\n'"instead of"$'\n'"$expected"

# The worked session and the samples as in the checkout, and every file README.txt names there.
for file in examples/SESSION.BAT examples/SAMPLE.BAT demo/sample.dszlog demo/filelst.dwn; do
  cmp -s "$file" "$top/$(basename "$file")" || fail "$(basename "$file") is not $file"
done
bash packaging/check_links.sh "$top" >&2 || fail "README.txt names files the zip does not hold"

# Every line of README.txt ends in CR LF.
[ "$(grep -c $'\r$' "$top/README.txt")" = "$(wc -l <"$top/README.txt")" ] ||
  fail "README.txt has a line without CR LF"
grep -q '<title>XFERPICK</title>' "$top/XFERPICK.html" || fail "XFERPICK.html is no manual page"
[ "$(sed 's/\r$//' "$top/LICENSE.txt")" = "$(cat LICENSE)" ] &&
  [ "$(grep -c $'\r$' "$top/LICENSE.txt")" = "$(wc -l <LICENSE)" ] ||
  fail "LICENSE.txt is not LICENSE with CR LF lines"

# Nothing to carry beside the programs: only DLLs every Windows has.
for exe in "$top"/*.exe; do
  dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' |
    LC_ALL=C sort -u | tr '\n' ' ')
  # advapi32 tells who the user is (the pipe's access list); it is part of every Windows.
  case $dlls in
    "advapi32.dll kernel32.dll msvcrt.dll " | "kernel32.dll msvcrt.dll ") ;;
    *) fail "$(basename "$exe") imports $dlls" ;;
  esac
done

same_bytes() {  # what, expected file, actual file
  cmp -s "$2" "$3" && return
  { echo "expected:" && od -c "$2" && echo "got:" && od -c "$3"; } >&2
  fail "$1 differs"
}

printf '%s\r\n' 'C:\BBS\UPLOAD\GAME.ZIP' 'C:\BBS\UPLOAD\QWKPKT.REP' 'C:\BBS\UPLOAD\UTILS.LZH' \
  >"$work/incoming"
printf '%s\r\n' 'C:\BBS\FILES\NEWS9205.TXT' 'C:\BBS\FILES\PKZ110.EXE' 'C:\BBS\FILES\DOOMSHR.ZIP' \
  >"$work/outgoing"
wine "$top/XFERPICK.exe" -I <demo/sample.dszlog >"$work/got" || fail "XFERPICK -I exit status $?"
same_bytes "XFERPICK -I" "$work/incoming" "$work/got"
wine "$top/XFERPICK.exe" /o <demo/sample.dszlog >"$work/got" || fail "XFERPICK /o exit status $?"
same_bytes "XFERPICK /o" "$work/outgoing" "$work/got"

# The demo's download list: five records and four stray bytes.
pad() { local i; for ((i = 0; i < $1; i++)); do printf "$2"; done; }
record() {  # name, its pad, directory, its pad
  printf '%s' "$1" && pad $((12 - ${#1})) "$2" && printf '\0'
  printf '%s' "$3" && pad $((25 - ${#3})) "$4" && printf '\0\0\0\0'
}
mkdir "$work/run"
{
  record 'README.TXT' ' ' 'C:\FILES' '\0'
  record 'PKZ204G.EXE' ' ' 'C:\BBS\UTILS' '\0'
  record 'TETRIS.ZIP' '\0' 'D:\GAMES\PUZZLE' ' '
  record 'ALLFILES.LST' ' ' '' '\0'
  record 'NEWS.TXT' ' ' '  E:\NEWS' '\0'
  printf 'tail'
} >"$work/run/filelst.dwn"
printf '%s\r\n' '[C:\FILES@@@@@@@@@@@@@@@@@] [README.TXT  ]' \
  '[C:\BBS\UTILS@@@@@@@@@@@@@] [PKZ204G.EXE ]' '[D:\GAMES\PUZZLE          ] [TETRIS.ZIP@@]' \
  '[@@@@@@@@@@@@@@@@@@@@@@@@@] [ALLFILES.LST]' '[  E:\NEWS@@@@@@@@@@@@@@@@] [NEWS.TXT    ]' |
  tr @ '\0' >"$work/echo"
printf '%s\r\n' 'C:\FILES\README.TXT' 'C:\BBS\UTILS\PKZ204G.EXE' 'D:\GAMES\PUZZLE\TETRIS.ZIP' \
  '\ALLFILES.LST' '  E:\NEWS\NEWS.TXT' >"$work/list"
(cd "$work/run" && wine "$top/DWNLIST.exe" >"$work/got") || fail "DWNLIST exit status $?"
same_bytes "DWNLIST's echo" "$work/echo" "$work/got"
same_bytes "filelist" "$work/list" "$work/run/filelist"
rm "$work/run/filelst.dwn" "$work/run/filelist"
status=0
(cd "$work/run" && wine "$top/DWNLIST.exe" >"$work/got") || status=$?
[ "$status" = 2 ] || fail "DWNLIST without filelst.dwn: exit status $status, not 2"
printf 'Runtime error 002 at 0000:0035.\r\n' >"$work/expected"
same_bytes "DWNLIST without filelst.dwn" "$work/expected" "$work/got"
# larkline goes resident in the background, LL_Setup sets it up, and stop unloads it. Its own
# runtime directory names its pipe, so no other stand-in is reached.
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
out=$(cd "$work/run" && wine "$top/larkline.exe" --log requests.log) || fail "larkline exit status $?"
case $out in 'larkline: resident at \\.\pipe\'*) ;; *) fail "larkline said: $out" ;; esac
printf '%s\r\n' 'Lark!Line stand-in 1.0 detected' '    Lark!Line captured interrupt 0x14' \
  '    Locking COM2: at 2400 baud' >"$work/expected"
status=0
wine "$top/LL_Setup.exe" C L2=2400 >"$work/got" || status=$?
wine "$top/larkline.exe" stop || fail "larkline stop exit status $?"
[ "$status" = 0 ] || fail "LL_Setup exit status $status"
same_bytes "LL_Setup" "$work/expected" "$work/got"
printf '%s\n' 'AX=1B00 BX=0000 CX=0015 DX=0000' 'AX=C002 BX=0000 CX=0000 DX=0000' \
  'AX=C003 BX=0000 CX=0030 DX=0001' >"$work/expected"
same_bytes "larkline's request log" "$work/expected" "$work/run/requests.log"
status=0
wine "$top/larkline.exe" status 2>/dev/null || status=$?
[ "$status" = 1 ] || fail "larkline status after stop: exit status $status, not 1"

# The worked session on the sample data, from the unpacked zip alone: nothing on the PATH.
out=$(WINEPATH= wine cmd /c "$(winepath -w "$top/SAMPLE.BAT")" </dev/null 2>&1) ||
  fail "SAMPLE.BAT exit status $?:"$'\n'"$out"
tr -d '\r' <<<"$out" | grep -q -x 'download list: 5 files' || fail "SAMPLE.BAT said:"$'\n'"$out"
[ "$(tr -d '\r' <<<"$out" | sed -n '/^NEW holds:$/,/^FILELIST:$/p')" = "NEW holds:
GAME.ZIP
UTILS.LZH
FILELIST:" ] || fail "SAMPLE.BAT said:"$'\n'"$out"
echo "windows package test: $(basename "$zip") holds what it should and its programs run"
