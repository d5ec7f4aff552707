#!/usr/bin/env bash
# What a user gets: `make install` into a scratch root and the Debian package unpacked into
# another must each hold exactly the programs, links and manual pages below, and the
# programs found there must produce the exact bytes. Run after `make package`:
#   bash packaging/test_package.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "package test: $*" >&2
  exit 1
}

# Relative to the prefix; a link shows its target.
expected_tree="bin/DWNLIST
bin/LL_Setup
bin/XFERPICK
bin/dwnlist -> DWNLIST
bin/larkline
bin/ll_setup -> LL_Setup
bin/xferpick -> XFERPICK
share/man/man1/DWNLIST.1
share/man/man1/LL_Setup.1
share/man/man1/XFERPICK.1
share/man/man1/dwnlist.1 -> DWNLIST.1
share/man/man1/larkline.1
share/man/man1/ll_setup.1 -> LL_Setup.1
share/man/man1/xferpick.1 -> XFERPICK.1"

same_tree() {  # what, actual listing
  [ "$2" = "$expected_tree" ] ||
    fail "$1 holds"$'\n'"$2"$'\n'"instead of"$'\n'"$expected_tree"
}

listing_of() {  # prefix directory
  (cd "$1" && find . ! -type d -printf '%P' \( -type l -printf ' -> %l' , -true \) -printf '\n' |
    LC_ALL=C sort)
}

same_bytes() {  # what, expected file, actual file
  cmp -s "$2" "$3" && return
  { echo "expected:" && od -c "$2" && echo "got:" && od -c "$3"; } >&2
  fail "$1 differs"
}

# A DSZLOG with CR LF lines, an error line, a short listed line and text after a Ctrl-Z.
printf '%s\r\n' \
  'Z  46532 19200 bps 1758 cps   0 errors    10 1024 C:\UP\GAME.ZIP 1234' \
  's 316242 19200 bps 1811 cps   0 errors     5 1024 C:\FILES\PKZ110.EXE 88' \
  'E      0  2400 bps    0 cps   9 errors     0 1024 C:\UP\BROKEN.ZIP 1234' \
  'R 50210 9600 bps' >"$work/dszlog"
printf '\032S 1 2 3 4 5 6 7 8 9 AFTER.EOF\r\n' >>"$work/dszlog"
printf 'C:\\UP\\GAME.ZIP\r\n\r\n' >"$work/incoming"
printf 'C:\\FILES\\PKZ110.EXE\r\n' >"$work/outgoing"

zeros() { head -c "$1" /dev/zero; }
# Two 42-byte records and three stray bytes: README.TXT in C:\FILES padded with NUL bytes,
# then GAME.ZIP padded with NUL bytes in "  D:\UP" padded with spaces, unused bytes not 0.
{
  printf 'README.TXT  \0C:\\FILES' && zeros 21
  printf 'GAME.ZIP' && zeros 4 && printf '*  D:\\UP%18sABCDxyz' ''
} >"$work/filelst.dwn"
{
  printf '[C:\\FILES' && zeros 17 && printf '] [README.TXT  ]\r\n'
  printf '[  D:\\UP%18s] [GAME.ZIP' '' && zeros 4 && printf ']\r\n'
} >"$work/echo"
printf 'C:\\FILES\\README.TXT\r\n  D:\\UP\\GAME.ZIP\r\n' >"$work/list"

run_programs() {  # where, prefix directory
  local bin=$2/bin run=$work/run
  "$bin/XFERPICK" -I <"$work/dszlog" >"$work/got" || fail "$1: XFERPICK -I exit status $?"
  same_bytes "$1: XFERPICK -I" "$work/incoming" "$work/got"
  "$bin/xferpick" /o <"$work/dszlog" >"$work/got" || fail "$1: xferpick /o exit status $?"
  same_bytes "$1: xferpick /o" "$work/outgoing" "$work/got"

  rm -rf "$run" && mkdir "$run" && cp "$work/filelst.dwn" "$run/"
  (cd "$run" && "$bin/DWNLIST" >"$work/got") || fail "$1: DWNLIST exit status $?"
  same_bytes "$1: DWNLIST echo" "$work/echo" "$work/got"
  same_bytes "$1: DWNLIST filelist" "$work/list" "$run/filelist"
  rm "$run/filelist"
  (cd "$run" && "$bin/dwnlist" ignored arguments >"$work/got") || fail "$1: dwnlist exit status $?"
  same_bytes "$1: dwnlist echo" "$work/echo" "$work/got"
  same_bytes "$1: dwnlist filelist" "$work/list" "$run/filelist"

  # Neither of these reaches for the driver's endpoint: usage texts only.
  local status=0
  "$bin/ll_setup" >"$work/got" || status=$?
  [ "$status" -eq 1 ] || fail "$1: ll_setup without arguments exit status $status"
  [ "$(head -n 1 "$work/got")" = $'Usage: LL_Setup [C] [I] [Lx=baud] [R] [Sx=y,z]\r' ] ||
    fail "$1: ll_setup printed no usage text"
  status=0
  "$bin/larkline" --no-such-option 2>"$work/got" || status=$?
  [ "$status" -eq 1 ] && grep -q '^usage: larkline' "$work/got" ||
    fail "$1: larkline with a bad option: exit status $status"

  for page in XFERPICK DWNLIST LL_Setup larkline; do
    same_bytes "$1: manual page $page" "man/$page.1" "$2/share/man/man1/$page.1"
  done
}

# make install, with DESTDIR and a prefix of its own.
DESTDIR="$work/installed" cmake --install "$build" --prefix /opt/dtt >/dev/null
same_tree "the installed tree" "$(listing_of "$work/installed/opt/dtt")"
run_programs "installed" "$work/installed/opt/dtt"

# The package.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb=$build/package/dos-transfer-tools_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no $deb: run make package first"
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = dos-transfer-tools ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), project $version"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
[[ "$(field Maintainer)" == *'<'*@*'>' ]] || fail "Maintainer: $(field Maintainer)"
[[ "$(field Depends)" == *'libc6 (>= '* ]] || fail "Depends (from dpkg-shlibdeps): $(field Depends)"
[ -n "$(field Description)" ] || fail "no Description"

contents=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { $1 = $2 = $3 = $4 = $5 = ""; print }' |
  sed -e 's/^ *//' -e 's|^\./usr/||' | LC_ALL=C sort)
same_tree "dpkg-deb --contents" "$contents"

dpkg-deb -x "$deb" "$work/unpacked"
same_tree "the unpacked package" "$(listing_of "$work/unpacked/usr")"
run_programs "unpacked" "$work/unpacked/usr"

echo "package test: $(basename "$deb") and the installed tree hold and run what they should"
