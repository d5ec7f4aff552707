#!/usr/bin/env bash
# What a user gets: `make install` into a scratch root and the Debian package unpacked into
# another must each hold exactly the programs, links, manual pages and larkline's user unit
# (packaging/check_programs.sh), the programs static, stripped and producing the exact bytes,
# the unit valid for systemd, confined (an exposure of 3.0 or less) and starting the larkline
# beside it; `make uninstall` must leave the prefix as it found it; the package must depend on
# nothing, carry its copyright file and changelog, state its Installed-Size right and pass
# lintian. Run after `make package`:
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

source packaging/check_programs.sh
source packaging/check_package.sh

# cmake --install, with DESTDIR and a prefix of its own.
DESTDIR="$work/installed" cmake --install "$build" --prefix /opt/dtt >/dev/null
same_tree "the installed tree" "$(listing_of "$work/installed/opt/dtt")"
run_programs "installed" "$work/installed/opt/dtt"
check_stripped "installed" "$work/installed/opt/dtt"
check_unit "installed" "$work/installed/opt/dtt/lib/systemd/user/larkline.service" /opt/dtt/bin/larkline

# Every entry under a directory with its type, mode, owner and link target: what must be the
# same after an install and an uninstall.
state_of() {  # directory
  (cd "$1" && find . -printf '%y %m %u:%g %p' \( -type l -printf ' -> %l' , -true \) \
    -printf '\n' | LC_ALL=C sort)
}

# make install and make uninstall into a prefix that is partly there: bin/ with a mode of its
# own and a program of the user's, share/ without man/, no lib/.
prefix=$work/root/usr/local
mkdir -p "$prefix/bin" "$prefix/share/info"
chmod 2775 "$prefix/bin"
printf '#!/bin/sh\n' >"$prefix/bin/mytool" && chmod 755 "$prefix/bin/mytool"
before=$(state_of "$work/root")
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt")
make_here() {  # target, variables...
  make --no-print-directory "$@" BUILD_DIR="$build" BUILD_TYPE="$build_type" >"$work/make.log" 2>&1 ||
    fail "make $*:"$'\n'"$(cat "$work/make.log")"
}
make_here install PREFIX="$prefix"
same_tree "make install's prefix" "$(listing_of "$prefix" | grep -v -x bin/mytool)"
check_stripped "make install" "$prefix"
unit=$prefix/lib/systemd/user/larkline.service
check_unit "make install" "$unit" "$prefix/bin/larkline"
# systemd's own check of the unit: its keys, its program there and executable, its manual
# page found. The user manager it sets up for this wants a runtime directory.
if command -v systemd-analyze >/dev/null; then
  mkdir -m 700 "$work/runtime"
  verified=$(XDG_RUNTIME_DIR=$work/runtime MANPATH=$prefix/share/man \
    systemd-analyze verify --user "$unit" 2>&1) && [ -z "$verified" ] ||
    fail "systemd-analyze verify --user larkline.service:"$'\n'"$verified"
  # Its confinement, as systemd rates it: 0 for a service shut in on every side, 10 for one
  # that may do anything its user may.
  rated=$(XDG_RUNTIME_DIR=$work/runtime systemd-analyze security --offline=true --user "$unit" 2>&1)
  exposure=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\) .*/\1/p' <<<"$rated")
  awk -v exposure="$exposure" 'BEGIN { exit !(exposure != "" && exposure + 0 <= 3.0) }' ||
    fail "larkline.service's exposure is ${exposure:-not rated}, above 3.0:"$'\n'"$rated"
else
  fail "systemd-analyze is missing: install systemd to have larkline.service verified"
fi
[ "$(state_of "$work/root/usr/local/bin" | grep -c ' 2775 ')" = 1 ] ||
  fail "make install changed the mode of the prefix's bin/"
make_here uninstall PREFIX="$prefix"
after=$(state_of "$work/root")
[ "$after" = "$before" ] ||
  fail "make uninstall left the prefix changed:"$'\n'"$(diff <(echo "$before") <(echo "$after"))"
[ -z "$(ls "$build"/install_record*root_usr_local.txt 2>/dev/null)" ] ||
  fail "make uninstall kept its record"

# Every way of installing puts the unit where a user manager looks for it, as
# `systemd-analyze unit-paths --user` lists the places for a user whose home is $work/home:
# make install into the default prefix (under a DESTDIR here) and into ~/.local, the package
# (below), and each place docs/install.md and larkline(1) name.
mkdir -p "$work/home"
unit_paths=$(env -i HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" PATH="$PATH" \
  systemd-analyze unit-paths --user)
looked_in() {  # directory, the route that puts the unit there
  grep -q -x -F "$1" <<<"$unit_paths" ||
    fail "$2 puts larkline.service in $1, where no user manager looks:"$'\n'"$unit_paths"
}
unit_dir_under() {  # installed tree
  local found
  found=$(find "$1" -name larkline.service)
  [ "$(wc -l <<<"$found")" = 1 ] && [ -n "$found" ] || fail "$1 holds larkline.service as: $found"
  dirname "$found"
}
make_here install DESTDIR="$work/staged"
looked_in "$(unit_dir_under "$work/staged" | sed "s|^$work/staged||")" "make install"
make_here uninstall DESTDIR="$work/staged"
HOME=$work/home make_here install PREFIX="$work/home/.local"
looked_in "$(unit_dir_under "$work/home")" "make install PREFIX=~/.local"
make_here uninstall PREFIX="$work/home/.local"
for place in $(grep -h -o -E '(~|/usr)[A-Za-z0-9_./\\-]*/systemd/user' docs/install.md man/larkline.1 |
  sed 's/\\-/-/g' | LC_ALL=C sort -u); do
  looked_in "${place/#\~/$work/home}" "docs/install.md or larkline(1) ($place)"
done

# The package.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb=$build/package/dos-transfer-tools_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no $deb: run make package first"
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = dos-transfer-tools ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), project $version"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
[[ "$(field Maintainer)" == *'<'*@*'>' ]] || fail "Maintainer: $(field Maintainer)"
[ -z "$(field Depends)" ] || fail "Depends: $(field Depends), though the programs are static"
[ -n "$(field Description)" ] || fail "no Description"

contents=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { $1 = $2 = $3 = $4 = $5 = ""; print }' |
  sed -e 's/^ *//' -e 's|^\./usr/||' | LC_ALL=C sort)
[ "$(grep -c -x -F "$debian_files" <<<"$contents")" = 3 ] ||
  fail "dpkg-deb --contents lacks one of"$'\n'"$debian_files"
same_tree "dpkg-deb --contents" "$(without_debian_files <<<"$contents")"

dpkg-deb -x "$deb" "$work/unpacked"
same_tree "the unpacked package" "$(listing_of "$work/unpacked/usr" | without_debian_files)"
run_programs "unpacked" "$work/unpacked/usr"
check_stripped "unpacked" "$work/unpacked/usr"
check_unit "unpacked" "$work/unpacked/usr/lib/systemd/user/larkline.service" /usr/bin/larkline
looked_in "$(unit_dir_under "$work/unpacked" | sed "s|^$work/unpacked||")" "the package"
check_package "$deb" "$work/unpacked" "$version"

echo "package test: $(basename "$deb") and the installed tree hold and run what they should;" \
  "make uninstall left the prefix as it was"
