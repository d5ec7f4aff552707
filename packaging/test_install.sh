#!/usr/bin/env bash
# make install and make uninstall lose nothing: a file they did not put there is neither
# replaced (unless REPLACE=yes, which keeps it beside and has uninstall put it back) nor
# removed; one changed since make install put it there is kept too; an update over their own
# earlier install just works; each place has a record of its own, which only its owner may
# use. Each case in a scratch prefix. Run after a build:
#   bash packaging/test_install.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
work=$(mktemp -d)
# The records of the places below $work, named as packaging/install.sh names them, go too.
work_key=${work//_/__}
trap 'rm -rf "$work" "$build"/install_record"${work_key//\//_}"_*.txt' EXIT

fail() {
  echo "install test: $*" >&2
  exit 1
}

source packaging/check_programs.sh

# Every entry under a directory with its type, mode, owner, link target and content.
state_of() {  # directory
  (cd "$1" && find . -printf '%y %m %u:%g %p' \( -type l -printf ' -> %l' , -true \) \
    \( -type f -exec sh -c 'printf " %s" "$(sha256sum <"$1" | cut -c1-16)"' sh {} \; , -true \) \
    -printf '\n' | LC_ALL=C sort)
}
records() { (cd "$build" && ls install_record*.txt 2>/dev/null) || true; }
records_before=$(records)

build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt")
status=0
make_here() {  # target, variables...; the output in $work/make.log, the exit status in $status
  status=0
  make --no-print-directory "$@" BUILD_DIR="$build" BUILD_TYPE="$build_type" >"$work/make.log" 2>&1 ||
    status=$?
}
must_make() {  # target, variables...
  make_here "$@"
  [ "$status" = 0 ] || fail "make $*: exit status $status"$'\n'"$(cat "$work/make.log")"
}
said() {  # line make printed
  grep -q -x -F -e "$1" "$work/make.log" || fail "make did not say: $1"$'\n'"$(cat "$work/make.log")"
}
unchanged() {  # what, state before, directory
  local after
  after=$(state_of "$3")
  [ "$after" = "$2" ] || fail "$1 changed the prefix:"$'\n'"$(diff <(echo "$2") <(echo "$after"))"
}

# An administrator's own dwnlist and own user unit, where make install would put its own.
prefix=$work/admin
mkdir -p "$prefix/bin" "$prefix/lib/systemd/user"
printf '#!/bin/sh\necho the admin'"'"'s dwnlist\n' >"$prefix/bin/dwnlist"
chmod 755 "$prefix/bin/dwnlist"
printf '[Service]\nExecStart=/opt/bbs/larkline --foreground\n' \
  >"$prefix/lib/systemd/user/larkline.service"
before=$(state_of "$prefix")
make_here install PREFIX="$prefix"
[ "$status" != 0 ] || fail "make install replaced the administrator's files"
said "make install: $prefix/bin/dwnlist was not put there by make install; not replacing it"
said "make install: $prefix/lib/systemd/user/larkline.service was not put there by make install; not replacing it"
unchanged "a refused make install" "$before" "$prefix"
[ "$(records)" = "$records_before" ] || fail "a refused make install left a record"

# REPLACE=yes replaces them, keeping each beside; make uninstall puts them back.
must_make install PREFIX="$prefix" REPLACE=yes
said "-- Kept: $prefix/bin/dwnlist as $prefix/bin/dwnlist.old"
said "-- Kept: $prefix/lib/systemd/user/larkline.service as $prefix/lib/systemd/user/larkline.service.old"
same_tree "make install REPLACE=yes" "$(listing_of "$prefix" | grep -v '\.old$')"
grep -q "the admin's dwnlist" "$prefix/bin/dwnlist.old" || fail "dwnlist.old is not the admin's"
must_make uninstall PREFIX="$prefix"
said "-- Put back: $prefix/bin/dwnlist (kept as $prefix/bin/dwnlist.old)"
unchanged "make install REPLACE=yes and make uninstall" "$before" "$prefix"

# An update over make install's own earlier install: what it put there and finds as it put
# it, it replaces. An earlier XFERPICK stands for the older release: other bytes, recorded.
prefix=$work/update
must_make install PREFIX="$prefix"
record=$(ls "$build"/install_record*update.txt)
printf 'an older XFERPICK\n' >"$prefix/bin/XFERPICK"
older=$(sha256sum <"$prefix/bin/XFERPICK" | cut -d' ' -f1)
sed -i "s|^file\t[0-9a-f]*\t$prefix/bin/XFERPICK\$|file\t$older\t$prefix/bin/XFERPICK|" "$record"
must_make install PREFIX="$prefix"
said "-- Installing: $prefix/bin/XFERPICK"
said "-- Up-to-date: $prefix/bin/DWNLIST"
run_programs "an updated install" "$prefix"

# A unit customised since: not replaced by the next install, kept by make uninstall.
printf '# the sysop'"'"'s own line\n' >>"$prefix/lib/systemd/user/larkline.service"
customised=$(state_of "$prefix/lib/systemd/user")
make_here install PREFIX="$prefix"
[ "$status" != 0 ] || fail "make install replaced a unit customised since it put it there"
said "make install: $prefix/lib/systemd/user/larkline.service changed since make install put it there; not replacing it"
must_make uninstall PREFIX="$prefix"
said "-- Kept: $prefix/lib/systemd/user/larkline.service (changed since make install put it there)"
unchanged "make uninstall" "$customised" "$prefix/lib/systemd/user"
[ "$(listing_of "$prefix")" = lib/systemd/user/larkline.service ] ||
  fail "make uninstall left"$'\n'"$(listing_of "$prefix")"

# One record per place: the same prefix under two staging roots, each removed on its own.
for root in one two; do must_make install DESTDIR="$work/$root" PREFIX=/usr/local; done
both=$(state_of "$work/two")
must_make uninstall DESTDIR="$work/one" PREFIX=/usr/local
[ -z "$(find "$work/one" ! -type d 2>/dev/null)" ] || fail "make uninstall left files in the first root"
unchanged "make uninstall of the other root" "$both" "$work/two"

# Each record is its owner's: no other account may uninstall (or install over) with it.
if [ "$(id -u)" = 0 ]; then
  record=$(ls "$build"/install_record*two_usr_local.txt)
  chown nobody "$record"
  make_here uninstall DESTDIR="$work/two" PREFIX=/usr/local
  chown 0 "$record"
  [ "$status" != 0 ] || fail "make uninstall used a record of another account"
  said "make uninstall: $work/two/usr/local was installed by nobody (its record is $record): run make uninstall as that user"
  unchanged "make uninstall with another account's record" "$both" "$work/two"
else
  echo "install test: skipped the record of another account: needs root to give it away"
fi
must_make uninstall DESTDIR="$work/two" PREFIX=/usr/local
[ "$(records)" = "$records_before" ] || fail "records left behind:"$'\n'"$(records)"
echo "install test: make install and make uninstall replaced and removed only their own files"
