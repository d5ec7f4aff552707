# Sourced by the package and release tests: check_package, the checks of a Debian package
# beyond its file list. Needs fail from the test that sources it.

# What the package holds beside an install's files, relative to /usr.
debian_files="share/doc/dos-transfer-tools/changelog.gz
share/doc/dos-transfer-tools/copyright
share/lintian/overrides/dos-transfer-tools"
without_debian_files() { grep -v -x -F "$debian_files"; }

# What dpkg-gencontrol counts for a tree: each file and symbolic link its size in KiB rounded
# up, everything else (directories) 1.
installed_size_of() {  # unpacked tree
  find "$1" -printf '%y %s\n' |
    awk '$1 == "f" || $1 == "l" { total += int(($2 + 1023) / 1024); next } { total += 1 }
         END { print total }'
}

check_package() {  # .deb, the tree it unpacked into, version
  local deb=$1 tree=$2 version=$3 doc=$2/usr/share/doc/dos-transfer-tools name
  name=$(basename "$deb")
  local file stated counted
  for file in $debian_files; do
    [ -f "$tree/usr/$file" ] || fail "$name: no /usr/$file"
  done
  stated=$(dpkg-deb --field "$deb" Installed-Size)
  counted=$(installed_size_of "$tree")
  [ "$stated" = "$counted" ] || fail "$name: Installed-Size: $stated, its content $counted KiB"

  # The copyright file in the machine-readable format, with LICENSE's holders and terms.
  [ "$(head -n 1 "$doc/copyright")" = \
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
    fail "$name: copyright is not in the machine-readable format"
  grep -q -x "Copyright: $(sed -n 's/^Copyright (c) //p' LICENSE)" "$doc/copyright" ||
    fail "$name: copyright names other holders than LICENSE"
  [ "$(sed -n '/^License: Expat$/,$p' "$doc/copyright" | sed -e 1d -e 's/^ //' -e 's/^\.$//')" = \
    "$(sed -n '/^Permission/,$p' LICENSE)" ] || fail "$name: copyright's terms are not LICENSE's"

  # The changelog: NEWS.md's newest release first, which is this version.
  [ "$(gzip -dc "$doc/changelog.gz" | head -n 1)" = \
    "dos-transfer-tools ($version) unstable; urgency=medium" ] ||
    fail "$name: changelog.gz starts $(gzip -dc "$doc/changelog.gz" | head -n 1)"
  [ "$(sed -n 's/^## \([0-9.]*\) .*/\1/p' NEWS.md | head -n 1)" = "$version" ] ||
    fail "NEWS.md's newest release is not $version"

  # lintian: no error and no warning that the package does not override with its reason.
  command -v lintian >/dev/null || fail "lintian is missing: install it to check $name"
  local said status=0
  said=$(lintian --fail-on error,warning "$deb" 2>&1) || status=$?
  [ "$status" = 0 ] && ! grep -q '^[EW]: ' <<<"$said" ||
    fail "lintian $name: exit status $status"$'\n'"$said"
}
