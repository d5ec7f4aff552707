#!/bin/sh
# Runs session.sh on the sample data in demo/: a BBS in a scratch folder with the sample
# log's uploads (GAME.ZIP and UTILS.LZH arrived; QWKPKT.REP did not) and the sample download
# list, then shows what NEW and filelist hold, and removes the folder.
#   sh examples/sample_session.sh
# The programs are those on the PATH, or those of the unpacked archive this script came in.
set -u
here=$(cd "$(dirname "$0")" && pwd)
demo=$here/../demo
if [ -x "$here/../bin/XFERPICK" ]; then
  PATH=$(cd "$here/../bin" && pwd):$PATH
  export PATH
fi
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
bbs=$work/C/BBS
mkdir -p "$bbs/UPLOAD" && cp "$demo/filelst.dwn" "$bbs/" || exit 1
echo game >"$bbs/UPLOAD/GAME.ZIP"
echo utils >"$bbs/UPLOAD/UTILS.LZH"

echo "$ sh examples/session.sh demo/sample.dszlog ROOT"
sh "$here/session.sh" "$demo/sample.dszlog" "$work"
status=$?
echo "NEW holds: $(cd "$bbs/NEW" 2>/dev/null && ls | paste -s -d ' ' -)"
echo "UPLOAD holds: $(cd "$bbs/UPLOAD" && ls | paste -s -d ' ' -)"
echo "filelist:"
tr -d '\r' <"$bbs/filelist" 2>/dev/null | sed 's/^/    /'
exit $status
