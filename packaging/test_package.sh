#!/usr/bin/env bash
# What a user gets: `make install` into a scratch root and the Debian package unpacked into
# another must each hold exactly the programs, links and manual pages (packaging/
# check_programs.sh), the programs static and producing the exact bytes, and the package
# must depend on nothing. Run after `make package`:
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
[ -z "$(field Depends)" ] || fail "Depends: $(field Depends), though the programs are static"
[ -n "$(field Description)" ] || fail "no Description"

contents=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { $1 = $2 = $3 = $4 = $5 = ""; print }' |
  sed -e 's/^ *//' -e 's|^\./usr/||' | LC_ALL=C sort)
same_tree "dpkg-deb --contents" "$contents"

dpkg-deb -x "$deb" "$work/unpacked"
same_tree "the unpacked package" "$(listing_of "$work/unpacked/usr")"
run_programs "unpacked" "$work/unpacked/usr"

echo "package test: $(basename "$deb") and the installed tree hold and run what they should"
