#!/bin/sh
# Formats one manual page for the terminal and for print with every groff warning on;
# any warning fails it. Exit 77 (skipped) where groff is missing.
page=$1
if ! command -v groff >/dev/null 2>&1; then
  echo "groff is not installed: $page not checked"
  exit 77
fi
status=0
for device in utf8 ps; do
  warnings=$(groff -ww -z -t -man -T"$device" "$page" 2>&1)
  if [ -n "$warnings" ]; then
    printf '%s, formatted with -T%s:\n%s\n' "$page" "$device" "$warnings"
    status=1
  fi
done
exit $status
