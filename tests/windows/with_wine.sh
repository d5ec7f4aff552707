#!/usr/bin/env bash
# with_wine.sh PREFIX COMMAND...: runs COMMAND with wine set up for the Windows programs and
# tests: the wine prefix PREFIX (made when missing), no debug output, no display, and one
# wine server kept up for the whole command so that each program starts in a tenth of a
# second, then stopped.
set -euo pipefail
prefix=$(realpath -m "$1")
shift
export WINEPREFIX=$prefix WINEDEBUG=-all WINEARCH=win64
# No .NET or browser engine: console programs need neither, and asking for them would wait.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$prefix"
  wineboot --init >/dev/null 2>&1
  wineserver --wait  # the prefix is written out when the server that made it ends
fi
wineserver --persistent
trap 'wineserver --kill >/dev/null 2>&1 || true' EXIT
"$@"
