#!/bin/sh
# Checks one manual page. Usage: check_man_page.sh CHECK PAGE, where CHECK is
#   groff     formats it for the terminal and for print with every groff warning on;
#   mandoc    mandoc -Tlint finds nothing, style remarks included, but the title's case of
#             LL_Setup and larkline, which are the programs' names;
#   examples  every command line of EXAMPLES pastes into an interactive bash: its history
#             expansion, which takes "!word" even inside double quotes, leaves it whole.
# Any finding fails it; exit 77 (skipped) where the tool is missing.
check=$1 page=$2

need() {
  command -v "$1" >/dev/null 2>&1 && return
  echo "$1 is not installed: $page not checked"
  exit 77
}

case $check in
groff)
  need groff
  status=0
  for device in utf8 ps; do
    warnings=$(groff -ww -z -t -man -T"$device" "$page" 2>&1)
    if [ -n "$warnings" ]; then
      printf '%s, formatted with -T%s:\n%s\n' "$page" "$device" "$warnings"
      status=1
    fi
  done
  exit $status
  ;;
mandoc)
  need mandoc
  # Everything mandoc -Tlint reports, style remarks too, but the one about the title's case:
  # LL_Setup and larkline are the programs' names as typed, which a title in capitals would
  # misspell.
  findings=$(mandoc -Tlint -Wstyle "$page" 2>&1 |
    grep -v -E 'STYLE: lower case character in document title: TH (LL_Setup|larkline)$')
  [ -z "$findings" ] || { printf '%s\n' "$findings"; exit 1; }
  ;;
examples)
  need bash
  # The lines of the .nf/.EX blocks of EXAMPLES, as the page shows them. A command line is
  # one whose first word (after a "$ " prompt) is one of the programs, cd or echo, or any
  # line of a script (a block that starts with "#!"); other lines are what a command printed.
  commands=$(awk '
    /^\.SH/ { in_examples = ($0 ~ /^\.SH EXAMPLES/); next }
    !in_examples { next }
    /^\.(nf|EX)$/ { in_block = 1; first = 1; script = 0; next }
    /^\.(fi|EE)$/ { in_block = 0; next }
    !in_block || /^\./ { next }
    {
      line = $0
      gsub(/\\-/, "-", line); gsub(/\\\(aq/, "\047", line); gsub(/\\\(dq/, "\"", line)
      gsub(/\\\(rs|\\e/, "\\", line)
      if (first && line ~ /^#!/) script = 1
      first = 0
      sub(/^\$ /, "", line)
      if (script || line ~ /^(XFERPICK|DWNLIST|LL_Setup|larkline|cd|echo)( |$)/) print line
    }' "$page")
  if [ -z "$commands" ]; then
    echo "$page: no command line found in EXAMPLES"
    exit 1
  fi
  printf '%s\n' "$commands" | bash -c '
    status=0
    set -o history -o histexpand
    while IFS= read -r line; do
      history -p "$line" >/dev/null 2>&1 || { echo "history expansion takes: $line"; status=1; }
    done
    exit $status'
  ;;
*)
  echo "check_man_page.sh: groff, mandoc or examples, not '$check'"
  exit 2
  ;;
esac
