#!/usr/bin/env bash
# Runs `make test` once more as a throw-away ordinary account, on the tree root has already
# built, so that a test that passes only for root cannot slip in. Needs root.
#   bash tests/run_as_user.sh [BUILD_DIR] [make variables...]
# The account gets a copy of the checkout and its build in its home. A private mount
# namespace puts that copy where the checkout is (the build names its paths absolutely, so
# nothing is compiled again), reached through a directory of the account's own where a
# directory on the way lets no one else in. The account, its home and the copy go at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
[ "$(id -u)" = 0 ] || { echo "run_as_user.sh: needs root, to make a throw-away account" >&2; exit 1; }
[ -f "$build/CMakeCache.txt" ] || { echo "run_as_user.sh: no build in $build: make test first" >&2; exit 1; }
src=$(pwd -P)

# The highest directory on the way to the checkout that others may not search: the copy goes
# over it. The checkout itself when every directory on the way lets others through.
over=$src
dir=$src
while [ "$dir" != / ]; do
  dir=$(dirname "$dir")
  [ "$dir" = / ] && break
  [ "$(($(stat -c '%#a' "$dir") & 01))" = 1 ] || over=$dir
done

user=dtt-test-$$
useradd --create-home --user-group --shell /bin/sh "$user"
home=$(getent passwd "$user" | cut -d: -f6)
finish() {
  # Whatever the run left of the account's (a stand-in a test failed to stop) goes first, each
  # by its process id, or the account could not be removed.
  local pid
  for pid in $(pgrep -u "$user" || true); do kill -KILL "$pid" 2>/dev/null || true; done
  userdel --remove "$user" 2>/dev/null || userdel "$user"
  rm -rf "$home"
}
trap finish EXIT

# The copy, laid out below $home/over as the checkout is below $over.
copy=$home/over${src#"$over"}
mkdir -p "$copy"
cp -a "$src/." "$copy/"
chown -R "$user:$user" "$home/over"
chmod 0700 "$home/over"
echo "run_as_user.sh: make test as $user (uid $(id -u "$user")), the build copied from $src/$build"

status=0
unshare --mount --propagation private -- \
  sh -c 'mount --bind "$1" "$2" && shift 2 && exec "$@"' sh "$home/over" "$over" \
  runuser -u "$user" -- env -i HOME="$home" USER="$user" LOGNAME="$user" PATH=/usr/bin:/bin \
  LANG=C.UTF-8 make -C "$src" --no-print-directory test BUILD_DIR="$build" "$@" || status=$?
echo "run_as_user.sh: make test as $user ended with $status"
exit $status
