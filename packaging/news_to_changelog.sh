#!/bin/sh
# NEWS.md as a Debian changelog, gzip -9n: each "## VERSION (YYYY-MM-DD)" section becomes an
# entry of PACKAGE dated that day at 00:00 UTC and signed by MAINTAINER; "- " items become
# "* " items and the Markdown code quotes go. Same input, same bytes.
# Usage: news_to_changelog.sh NEWS.md PACKAGE MAINTAINER OUT.gz
set -eu
news=$1 package=$2 maintainer=$3 out=$4

entries=$(sed -n 's/^## \([0-9][0-9.]*\) (\([0-9-]*\))$/\1 \2/p' "$news")
[ -n "$entries" ] || { echo "$news: no '## VERSION (YYYY-MM-DD)' heading" >&2; exit 1; }
dates=$(printf '%s\n' "$entries" | while read -r version day; do
  printf '%s %s\n' "$version" "$(LC_ALL=C TZ=UTC date -R -d "$day")" || exit 1
done)

LC_ALL=C awk -v package="$package" -v maintainer="$maintainer" -v dates="$dates" '
  BEGIN {
    n = split(dates, lines, "\n")
    for (i = 1; i <= n; i++) { v = lines[i]; sub(/ .*/, "", v); d = lines[i]; sub(/^[^ ]* /, "", d); date[v] = d }
  }
  function close_entry() {
    if (version == "") return
    while (count > 0 && body[count] == "") count--
    printf "%s (%s) unstable; urgency=medium\n\n", package, version
    for (i = 1; i <= count; i++) print body[i]
    printf "\n -- %s  %s\n", maintainer, date[version]
    version = ""
  }
  /^## / {
    close_entry()
    version = $2
    count = 0
    printf "%s", separator
    separator = "\n"
    next
  }
  version == "" { next }
  {
    line = $0
    gsub(/`/, "", line)
    if (line == "") { if (count > 0 && body[count] != "") body[++count] = ""; next }
    if (line ~ /^- /) line = "  * " substr(line, 3)
    else if (line ~ /^  /) line = "  " line
    else line = "  " line
    body[++count] = line
  }
  END { close_entry() }
' "$news" | gzip -9n >"$out.tmp"
mv "$out.tmp" "$out"
