#!/usr/bin/env bash
# What a user without GoogleTest gets: from a fresh clone of this commit, in a private mount
# namespace where GoogleTest's headers and CMake files are hidden, `make demo` builds the
# programs and shows them (configure saying in one line that the tests are off), `make
# install` installs them, and `make test` fails, saying there are no tests. Prints how long
# make demo took. Needs root, for the mount namespace.
#   bash tests/without_googletest.sh
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${WITHOUT_GOOGLETEST_INSIDE:-}" ]; then
  [ "$(id -u)" = 0 ] || { echo "without_googletest.sh: needs root, to hide GoogleTest" >&2; exit 1; }
  export WITHOUT_GOOGLETEST_INSIDE=1
  exec unshare --mount --propagation private bash "$0" "$@"
fi
for hidden in /usr/include/gtest /usr/include/gmock /usr/lib/*/cmake/GTest /usr/src/googletest; do
  if [ -d "$hidden" ]; then mount -t tmpfs -o ro,size=4k none "$hidden"; fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "without GoogleTest: $*" >&2
  exit 1
}
git clone --quiet --no-hardlinks . "$work/src"
git -C "$work/src" checkout --quiet "$(git rev-parse HEAD)"

started=$SECONDS
make -C "$work/src" demo >"$work/demo.log" 2>&1 || fail "make demo:"$'\n'"$(cat "$work/demo.log")"
took=$((SECONDS - started))
grep -q -- '-- GoogleTest not found: the tests are off' "$work/demo.log" ||
  fail "configure did not say the tests are off:"$'\n'"$(cat "$work/demo.log")"
make -C "$work/src" install DESTDIR="$work/root" >"$work/install.log" 2>&1 ||
  fail "make install:"$'\n'"$(cat "$work/install.log")"
for program in XFERPICK DWNLIST LL_Setup larkline; do
  [ -x "$work/root/usr/local/bin/$program" ] || fail "make install left out $program"
done
if make -C "$work/src" test >"$work/test.log" 2>&1; then
  fail "make test passed without any test"
fi
grep -q 'No tests were found' "$work/test.log" || fail "make test said:"$'\n'"$(cat "$work/test.log")"
echo "without GoogleTest: make demo from a fresh clone in $took s, make install too; make test" \
  "says it has no tests"
