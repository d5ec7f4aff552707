#!/bin/sh
# A manual page as an HTML page for the Windows zip: groff's own formatting as plain text in
# <pre>, so tables come through whole (groff's HTML device turns them into images it names
# after its process) and the same page gives the same bytes.
# Usage: man_to_html.sh GROFF PAGE.1 OUT.html TITLE
set -eu
groff=$1 page=$2 out=$3 title=$4
{
  printf '<!DOCTYPE html>\n<html>\n<head>\n<meta charset="utf-8">\n<title>%s</title>\n</head>\n<body>\n<pre>\n' "$title"
  "$groff" -t -man -Tutf8 -P-cbu "$page" | sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g'
  printf '</pre>\n</body>\n</html>\n'
} >"$out.tmp"
mv "$out.tmp" "$out"
