#!/usr/bin/env bash
# with_wine.sh PREFIX COMMAND...: runs COMMAND with wine set up for the Windows programs and
# tests: the wine prefix PREFIX (made when missing), no debug output, no display, a UTF-8
# locale, and one wine server kept up for the whole command so that each program starts in a
# tenth of a second, then stopped.
#
# As root it runs in a mount namespace of its own, where the tests mount their small disks:
# wine's server opens the files for the programs, so it must see those mounts too.
set -euo pipefail
prefix=$(realpath -m "$1")
shift
if [ "$(id -u)" = 0 ] && [ -z "${WITH_WINE_INSIDE:-}" ]; then
  export WITH_WINE_INSIDE=1
  exec unshare --mount --propagation private bash "$0" "$prefix" "$@"
fi
export WINEPREFIX=$prefix WINEDEBUG=-all WINEARCH=win64
# Wine reads a program's command line, its environment and file names in the locale's
# character set: UTF-8, as the tests write them, whatever the caller's locale.
export LC_ALL=C.UTF-8
# No .NET or browser engine: console programs need neither, and asking for them would wait.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$prefix"
  wineboot --init >/dev/null 2>&1
  wineserver --wait  # the prefix is written out when the server that made it ends
fi
# The server and wine's own services (started with the first program) outlive the programs:
# started here, away from any test's pipes, which they would otherwise hold open.
wineserver --persistent </dev/null >/dev/null 2>&1
trap 'wineserver --kill >/dev/null 2>&1 || true' EXIT
wine cmd.exe /c exit </dev/null >/dev/null 2>&1
"$@"
