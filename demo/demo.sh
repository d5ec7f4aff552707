#!/usr/bin/env bash
# Shows the programs at work on the sample data in this folder.
set -u
here=$(cd "$(dirname "$0")" && pwd)
: "${BIN:=$here/../build/bin}"
export BIN
for part in "$here"/demo_*.sh; do
  [ -f "$part" ] && bash "$part"
done
