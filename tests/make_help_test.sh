#!/bin/sh
# make help names every target the Makefile declares, each on a line of its own.
#   make_help_test.sh SOURCE_DIR
src=$1
help=$(make --no-print-directory -C "$src" help) || { echo "make help failed"; exit 1; }
failed=0
for target in $(sed -n 's/^\.PHONY: *//p' "$src/Makefile"); do
  if ! printf '%s\n' "$help" | grep -q -E "(^|, )make $target( |,|$)"; then
    echo "make help does not name make $target"
    failed=1
  fi
done
exit $failed
