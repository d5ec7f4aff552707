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
# The download list is ROOT/C/BBS/filelst.dwn; uploads move from ROOT/C/BBS/UPLOAD/ to
# ROOT/C/BBS/NEW/, and nothing else is moved. examples/sample_session.sh runs it on the
# sample data.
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

# The names come from the log, which whoever uploads can fill: only a plain file name right
# in C:\BBS\UPLOAD\ is taken (DOS ignores case), as the file of that name in
# ROOT/C/BBS/UPLOAD/. Any other path (the BBS's own files, another folder, "." or ".." steps,
# characters outside the DOS name set) is refused before anything is looked at.
upload_name() {
  case $1 in
    [Cc]:\\[Bb][Bb][Ss]\\[Uu][Pp][Ll][Oo][Aa][Dd]\\*) ;;
    *) return 1 ;;
  esac
  name=${1#??????????????}
  case $name in
    '' | . | .. | *[!A-Za-z0-9_.~-]*) return 1 ;;
  esac
  printf '%s\n' "$name"
}

new=$root/C/BBS/NEW
mkdir -p "$new"
while IFS= read -r line || [ -n "$line" ]; do
  line=${line%"$cr"}
  if ! name=$(upload_name "$line"); then
    printf 'skipped %s: not a file in C:\\BBS\\UPLOAD\n' "$line"
  elif [ -L "$root/C/BBS/UPLOAD/$name" ]; then
    printf 'skipped %s: a link, not an uploaded file\n' "$line"
  elif [ ! -f "$root/C/BBS/UPLOAD/$name" ]; then
    printf 'missing %s\n' "$line"
  elif [ -e "$new/$name" ] || [ -L "$new/$name" ]; then
    # One waiting for review already: both stay, the new one in UPLOAD, for the sysop to sort.
    printf 'kept %s in UPLOAD: NEW holds a %s already\n' "$line" "$name"
  elif mv -- "$root/C/BBS/UPLOAD/$name" "$new/$name"; then
    printf 'received %s: moved to NEW\n' "$line"
  fi
done <"$uploads"

if ! (cd "$root/C/BBS" && DWNLIST >/dev/null); then
  echo "session: DWNLIST could not write the download list"
  stop_driver
  exit 1
fi
echo "download list: $(grep -c '' "$root/C/BBS/filelist") files"

stop_driver
