#!/bin/sh
# A sysop's session script on Linux, as a DOS batch file would have run it:
#   1. load the driver (the larkline stand-in) and set it up with LL_Setup;
#   2. list the session's uploads with XFERPICK;
#   3. move each uploaded file into the new-files folder for review;
#   4. write the download list "filelist" from "filelst.dwn" with DWNLIST;
#   5. unload the driver, if this script loaded it.
# Each program's exit status is checked.
#
#   session.sh DSZLOG ROOT
#
# ROOT holds the DOS drives as folders: C:\BBS\UPLOAD\GAME.ZIP is ROOT/C/BBS/UPLOAD/GAME.ZIP.
# The download list is ROOT/C/BBS/filelst.dwn; uploads move to ROOT/C/BBS/NEW/.
set -u
if [ $# -ne 2 ]; then
  echo "usage: session.sh DSZLOG ROOT" >&2
  exit 2
fi
log=$1
root=$(cd "$2" && pwd) || exit 2
cr=$(printf '\r')

# A driver already resident (the user's service, say) is used and left as it is; one this
# script loads, it unloads at the end.
started=no
if ! larkline status >/dev/null 2>&1; then
  larkline >/dev/null || { echo "session: the driver did not load"; exit 1; }
  started=yes
fi
stop_driver() {
  if [ "$started" = yes ]; then larkline stop >/dev/null; fi
}

# LL_Setup ends with 1 when Lark!Line is not the active driver.
if ! LL_Setup C L1=38400 S1=4096,4096; then
  echo "session: the driver could not be set up"
  stop_driver
  exit 1
fi

uploads=$root/C/BBS/UPLOAD.LST
if ! XFERPICK -I <"$log" >"$uploads"; then
  echo "session: XFERPICK could not list the uploads"
  stop_driver
  exit 1
fi

# DOS path (CR LF line) to local path: drive letter to a folder of ROOT, backslashes to
# slashes. The names come from the log, which the caller sent, so a path with "." or ".."
# steps, or any character outside the DOS name set, is refused rather than followed.
local_path() {
  case $1 in
    [A-Za-z]:\\*) ;;
    *) return 1 ;;
  esac
  rest=${1#??}
  case $rest in
    *[!A-Za-z0-9_.~\\-]* | *\\.\\* | *\\..\\* | *\\. | *\\.. | *\\\\*) return 1 ;;
  esac
  drive=$(printf '%s' "$1" | cut -c1 | tr '[:lower:]' '[:upper:]')
  printf '%s/%s%s\n' "$root" "$drive" "$(printf '%s' "$rest" | tr '\\' '/')"
}

mkdir -p "$root/C/BBS/NEW"
while IFS= read -r name || [ -n "$name" ]; do
  name=${name%"$cr"}
  if ! file=$(local_path "$name"); then
    printf 'skipped %s: not a plain DOS path\n' "$name"
  elif [ -f "$file" ]; then
    mv -- "$file" "$root/C/BBS/NEW/" && printf 'received %s: moved to NEW\n' "$name"
  else
    printf 'missing %s\n' "$name"
  fi
done <"$uploads"

if ! (cd "$root/C/BBS" && DWNLIST >/dev/null); then
  echo "session: DWNLIST could not write the download list"
  stop_driver
  exit 1
fi
echo "download list: $(grep -c '' "$root/C/BBS/filelist") files"

stop_driver
