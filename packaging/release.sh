#!/usr/bin/env bash
# make release: for x86-64, arm64 and armhf, an archive of the programs, their lower-case
# links, the manual pages, larkline's user unit, the README, LICENSE and NEWS.md, the docs/
# and examples/ the README links to and the sample files of demo/ under one top folder, laid
# out as under /usr/local, and a Debian package; the
# Windows zip where `make windows-package` exists; SHA256SUMS over them all. Into
# build/release/.
#
# The same commit gives the same bytes: times come from the commit (SOURCE_DATE_EPOCH),
# archive entries are sorted with fixed owners and modes, and the programs carry no build
# path. Each platform is built afresh, without tests, in build/release-build/ARCH/.
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/release
builds=build/release-build
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

version=$(sed -n 's/^project([^ ]* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "release: no version in CMakeLists.txt" >&2; exit 1; }
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
export SOURCE_DATE_EPOCH
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "release: warning: uncommitted changes are in this release" >&2
fi

rm -rf "$out"
mkdir -p "$out" "$builds"

# Reproducible tar.gz of directory $2 (relative to $1) as $3.
pack() {
  tar --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
    --mode=u=rwX,go=rX --format=gnu -C "$1" -cf - "$2" | gzip -9n >"$3"
}

# The zip $1 again as $2, the same bytes for the same commit: entries sorted, each dated
# SOURCE_DATE_EPOCH, with fixed modes and none of the extra times zip tools add.
repack_zip() {
  /usr/bin/python3 - "$1" "$2" <<'PY'
import os, sys, time, zipfile
source, target = sys.argv[1], sys.argv[2]
stamp = time.gmtime(int(os.environ["SOURCE_DATE_EPOCH"]))[:6]
with zipfile.ZipFile(source) as zin, zipfile.ZipFile(target, "w") as zout:
    for name in sorted(i.filename for i in zin.infolist() if not i.is_dir()):
        entry = zipfile.ZipInfo(name, date_time=max(stamp, (1980, 1, 1, 0, 0, 0)))
        entry.compress_type = zipfile.ZIP_DEFLATED
        entry.create_system = 3
        entry.external_attr = (0o100755 if name.lower().endswith(".exe") else 0o100644) << 16
        zout.writestr(entry, zin.read(name), compresslevel=9)
PY
}

# One line per stage as it goes, with its time; what the tools say goes to the log, and its
# end is shown when a stage fails.
log=$builds/release.log
: >"$log"
step() {  # what, command...
  local started=$SECONDS status
  printf 'release: %s ... ' "$1"
  set +e
  (set -e && "${@:2}") >>"$log" 2>&1
  status=$?
  set -e
  if [ "$status" != 0 ]; then
    echo "failed; the end of $log:"
    tail -n 30 "$log"
    exit 1
  fi
  echo "$((SECONDS - started)) s"
}

platform() {  # arch
  local arch=$1 build=$builds/$1 toolchain=() top stage
  # Given again to a configured tree, the toolchain file would only draw CMake's warning that
  # it went unused.
  if [ "$arch" != x86_64 ] && [ ! -f "$build/CMakeCache.txt" ]; then
    toolchain=(-DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-$arch.cmake)
  fi
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
    "${toolchain[@]}"
  cmake --build "$build" -j "$jobs" --target XFERPICK DWNLIST LL_Setup larkline \
    installed_documents

  # Installed for /usr/local, where the README's route for root unpacks it: the unit names
  # /usr/local/bin/larkline.
  top=dos-transfer-tools-$version-linux-$arch
  stage=$build/stage
  rm -rf "$stage"
  DESTDIR="$stage/root" cmake --install "$build" --prefix /usr/local
  mv "$stage/root/usr/local" "$stage/$top"
  rm -r "$stage/root"
  # What the README links to and runs its examples on, so that the archive stands on its own:
  # the files git tracks, not whatever else lies in those folders of the checkout.
  git ls-files -z README.md LICENSE NEWS.md docs examples demo/sample.dszlog demo/filelst.dwn |
    xargs -0 cp --parents -t "$stage/$top/"
  pack "$stage" "$top" "$out/$top.tar.gz"

  # cpack rather than the package target, which would build the benchmark's tools too.
  rm -rf "$build/package"
  (cd "$build" && cpack)
  cp "$build"/package/*.deb "$out/"
}

windows_zip() {
  local zips zip
  make windows-package
  zips=(build-windows/package/*.zip)
  [ -f "${zips[0]}" ] || { echo "release: make windows-package left no zip" >&2; exit 1; }
  for zip in "${zips[@]}"; do repack_zip "$zip" "$out/$(basename "$zip")"; done
}

for arch in x86_64 arm64 armhf; do
  step "$arch: programs, manual pages, archive and Debian package" platform "$arch"
done
if make -n windows-package >/dev/null 2>&1; then
  step "Windows: programs and zip" windows_zip
else
  echo "release: no windows-package target here; no Windows zip" >&2
fi

(cd "$out" && files=(*) && sha256sum -- "${files[@]}" >SHA256SUMS)
echo "release: $out/ in $SECONDS s"
ls -l "$out"
