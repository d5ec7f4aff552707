#!/usr/bin/env bash
# DWNLIST on the sample download list: the record echo and the text list.
set -u
show() { sed -e 's/\r$//' -e 's/^/    /'; }
here=$(cd "$(dirname "$0")" && pwd)

# demo/filelst.dwn: five 42-byte records (names and directories filled with blanks or NUL
# bytes) and four stray bytes after them, which DWNLIST ignores.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here/filelst.dwn" "$work/filelst.dwn"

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
