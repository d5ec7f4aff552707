#!/usr/bin/env bash
# DWNLIST on a small download list built here: the record echo and the text list.
set -u
show() { sed -e 's/\r$//' -e 's/^/    /'; }
pad() { local i; for ((i = 0; i < $1; i++)); do printf "$2"; done; }

# One 42-byte record: the name filled to 12 with name_pad, a spare byte, the directory
# filled to 25 with dir_pad, four spare bytes. A pad is ' ' or '\0'.
record() {
  local name=$1 name_pad=$2 dir=$3 dir_pad=$4
  printf '%s' "$name"
  pad $((12 - ${#name})) "$name_pad"
  printf '\0'
  printf '%s' "$dir"
  pad $((25 - ${#dir})) "$dir_pad"
  printf '\0\0\0\0'
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
{
  record 'README.TXT' ' ' 'C:\FILES' '\0'
  record 'PKZ204G.EXE' ' ' 'C:\BBS\UTILS' '\0'
  record 'TETRIS.ZIP' '\0' 'D:\GAMES\PUZZLE' ' '
  record 'ALLFILES.LST' ' ' '' '\0'
  record 'NEWS.TXT' ' ' '  E:\NEWS' '\0'
  printf 'tail'  # not a whole record: ignored
} > "$work/filelst.dwn"

echo "== DWNLIST: a download list of 5 records and 4 stray bytes ($(wc -c < "$work/filelst.dwn") bytes)"
echo
echo "== DWNLIST in that directory: the record echo (NUL bytes shown as '.')"
(cd "$work" && "$BIN/DWNLIST") | tr '\0' '.' | show
echo "   (exit status ${PIPESTATUS[0]})"
echo
echo "== the text list it wrote, \"filelist\""
show < "$work/filelist"
echo
echo "== DWNLIST where there is no filelst.dwn"
rm "$work/filelst.dwn" "$work/filelist"
(cd "$work" && "$BIN/DWNLIST") | show
echo "   (exit status ${PIPESTATUS[0]}; filelist created: $([ -e "$work/filelist" ] && echo yes || echo no))"
echo
