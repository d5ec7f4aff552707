#!/bin/sh
# Sets the Installed-Size of the Debian package DEB to what dpkg-gencontrol would count for
# its content: each file and symbolic link its size in KiB rounded up, everything else 1.
# The package is built again from its own content; SOURCE_DATE_EPOCH, where set, dates it.
# Usage: installed_size.sh DEB
set -eu
deb=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

dpkg-deb --raw-extract "$deb" "$work/root"
size=$(cd "$work/root" && find . -path ./DEBIAN -prune -o -printf '%y %s\n' |
  awk '$1 == "f" || $1 == "l" { total += int(($2 + 1023) / 1024); next } { total += 1 }
       END { print total }')
sed -i "s/^Installed-Size: .*/Installed-Size: $size/" "$work/root/DEBIAN/control"
grep -q "^Installed-Size: $size\$" "$work/root/DEBIAN/control"
dpkg-deb --root-owner-group -Zgzip -z9 --build "$work/root" "$work/new.deb" >/dev/null
mv "$work/new.deb" "$deb"
