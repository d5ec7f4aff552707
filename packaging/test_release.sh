#!/usr/bin/env bash
# What a sysop downloads: every file of build/release/ (make release) is there and matches
# SHA256SUMS; each archive unpacks into its one top folder (with README.md, LICENSE, NEWS.md,
# docs/, examples/ and demo/'s sample files, every link in them resolving inside it, and the
# worked example running there on the sample data), each package into /usr, with exactly the
# programs, links, manual pages and larkline's user unit, the programs static and stripped,
# running byte for byte on the demo data and the sample inputs (ARM ones under qemu-user);
# each package depends on nothing, carries its copyright file and changelog, states its
# Installed-Size right and passes lintian.
set -euo pipefail
cd "$(dirname "$0")/.."
release=build/release
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "release test: $*" >&2
  exit 1
}

source packaging/check_programs.sh
source packaging/check_package.sh

version=$(sed -n 's/^project([^ ]* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -f "$release/SHA256SUMS" ] || fail "no $release/SHA256SUMS: run make release first"
(cd "$release" && sha256sum --check --strict --quiet SHA256SUMS) || fail "sha256sum -c SHA256SUMS"

expected_files="dos-transfer-tools-$version-linux-arm64.tar.gz
dos-transfer-tools-$version-linux-armhf.tar.gz
dos-transfer-tools-$version-linux-x86_64.tar.gz
dos-transfer-tools_${version}_amd64.deb
dos-transfer-tools_${version}_arm64.deb
dos-transfer-tools_${version}_armhf.deb"
listed=$(awk '{ sub(/^\*/, "", $2); print $2 }' "$release/SHA256SUMS" | grep -v '\.zip$' | LC_ALL=C sort)
[ "$listed" = "$expected_files" ] ||
  fail "SHA256SUMS lists"$'\n'"$listed"$'\n'"instead of"$'\n'"$expected_files"
if make -n windows-package >/dev/null 2>&1; then
  grep -q '\.zip$' "$release/SHA256SUMS" || fail "no Windows zip, though make windows-package exists"
fi
present=$(cd "$release" && ls | grep -v -e '^SHA256SUMS$' -e '\.zip$' | LC_ALL=C sort)
[ "$present" = "$expected_files" ] || fail "$release holds"$'\n'"$present"

for arch in x86_64 arm64 armhf; do
  case $arch in
    x86_64) deb_arch=amd64 launcher=() ;;
    arm64) deb_arch=arm64 launcher=(qemu-aarch64-static) ;;
    armhf) deb_arch=armhf launcher=(qemu-arm-static) ;;
  esac

  top=dos-transfer-tools-$version-linux-$arch
  mkdir "$work/$arch"
  tar -xzf "$release/$top.tar.gz" -C "$work/$arch"
  [ "$(ls -A "$work/$arch")" = "$top" ] || fail "$top.tar.gz holds $(ls -A "$work/$arch")"
  # The documents, examples and sample files as in the checkout, every link in them leading
  # to a file the archive holds, and the worked example running there on its own programs.
  bash packaging/check_links.sh "$work/$arch/$top" >&2 || fail "$top.tar.gz: links that lead nowhere"
  if [ "$arch" = x86_64 ]; then
    mkdir -m 700 "$work/runtime"
    (cd "$work/$arch/$top" && XDG_RUNTIME_DIR=$work/runtime PATH=/usr/bin:/bin \
      sh examples/sample_session.sh) >"$work/sample.out" 2>&1 ||
      fail "$top.tar.gz: sh examples/sample_session.sh:"$'\n'"$(cat "$work/sample.out")"
    grep -q -x 'download list: 5 files' "$work/sample.out" ||
      fail "$top.tar.gz: sh examples/sample_session.sh:"$'\n'"$(cat "$work/sample.out")"
  fi
  for document in $(git ls-files README.md LICENSE NEWS.md docs examples demo/sample.dszlog \
    demo/filelst.dwn); do
    same_bytes "$top: $document" "$document" "$work/$arch/$top/$document"
    rm "$work/$arch/$top/$document"
  done
  rmdir "$work/$arch/$top/docs" "$work/$arch/$top/examples" "$work/$arch/$top/demo" ||
    fail "$top.tar.gz: docs/, examples/ or demo/ holds more:"$'\n'"$(ls -R "$work/$arch/$top")"
  same_tree "$top.tar.gz" "$(listing_of "$work/$arch/$top")"
  run_programs "$top.tar.gz" "$work/$arch/$top"
  check_stripped "$top.tar.gz" "$work/$arch/$top"
  check_unit "$top.tar.gz" "$work/$arch/$top/lib/systemd/user/larkline.service" \
    /usr/local/bin/larkline

  deb=$release/dos-transfer-tools_${version}_$deb_arch.deb
  field() { dpkg-deb --field "$deb" "$1"; }
  [ "$(field Architecture)" = "$deb_arch" ] || fail "$deb: Architecture: $(field Architecture)"
  [ "$(field Version)" = "$version" ] || fail "$deb: Version: $(field Version)"
  [ -z "$(field Depends)" ] || fail "$deb: Depends: $(field Depends)"
  dpkg-deb -x "$deb" "$work/$arch/deb"
  same_tree "$deb" "$(listing_of "$work/$arch/deb/usr" | without_debian_files)"
  run_programs "$deb" "$work/$arch/deb/usr"
  check_stripped "$deb" "$work/$arch/deb/usr"
  check_unit "$deb" "$work/$arch/deb/usr/lib/systemd/user/larkline.service" /usr/bin/larkline
  check_package "$deb" "$work/$arch/deb" "$version"
done

echo "release test: every archive and package of $release holds and runs what it should"
