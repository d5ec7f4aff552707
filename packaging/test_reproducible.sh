#!/usr/bin/env bash
# Two releases of one commit are the same bytes: makes a second release from a fresh clone
# of this commit in another directory (so another build path) and compares every file with
# build/release/ (make release first, from a checkout without uncommitted changes).
set -euo pipefail
cd "$(dirname "$0")/.."
release=build/release
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "reproducibility test: $*" >&2
  exit 1
}

[ -f "$release/SHA256SUMS" ] || fail "no $release/SHA256SUMS: run make release first"
[ -z "$(git status --porcelain --untracked-files=no)" ] ||
  fail "uncommitted changes: a clone of the commit would not be what built $release"

commit=$(git rev-parse HEAD)
git clone --quiet --no-hardlinks . "$work/clone"
git -C "$work/clone" checkout --quiet "$commit"
make -C "$work/clone" release >/dev/null

diff -r "$release" "$work/clone/build/release" >&2 ||
  fail "a second release of ${commit:0:7} differs"
echo "reproducibility test: a second release of ${commit:0:7} is the same," \
  "byte for byte ($(ls "$release" | wc -l) files)"
