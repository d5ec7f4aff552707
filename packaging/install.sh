#!/usr/bin/env bash
# make install and make uninstall.
#   install.sh install BUILD_DIR PREFIX    (DESTDIR from the environment, as for cmake)
#   install.sh uninstall BUILD_DIR
# install runs `cmake --install` and adds to BUILD_DIR/install_record.txt every file it
# installed and every directory it had to make; uninstall removes those files and then those
# directories where they are empty, deepest first, and the record. Directories that were
# there before, and anything put into the made ones since, stay.
set -euo pipefail
mode=$1 build=$2
record=$build/install_record.txt

case $mode in
install)
  prefix=$3
  [[ $prefix == /* ]] || { echo "make install: PREFIX must be an absolute path, not '$prefix'" >&2; exit 1; }
  root=${DESTDIR:-}$prefix
  # Each directory an install puts files in (packaging/CMakeLists.txt lists them), and each
  # of its parents up to the first that exists: these the install will make.
  made=()
  while IFS= read -r dir; do
    path=$root/$dir
    while [ ! -e "$path" ] && [ ! -L "$path" ]; do
      made+=("$path")
      path=$(dirname "$path")
    done
  done <"$build/install_dirs.txt"
  cmake --install "$build" --prefix "$prefix"
  {
    [ ! -f "$record" ] || cat "$record"
    DESTDIR=${DESTDIR:-} awk '{ print "file " ENVIRON["DESTDIR"] $0 }' "$build/install_manifest.txt"
    for dir in ${made[@]+"${made[@]}"}; do printf 'dir %s\n' "$dir"; done
  } | awk '!seen[$0]++' >"$record.new"
  mv "$record.new" "$record"
  ;;
uninstall)
  if [ ! -f "$record" ]; then
    echo "make uninstall: nothing recorded in $record (no make install from this build)" >&2
    exit 1
  fi
  sed -n 's/^file //p' "$record" | while IFS= read -r file; do
    if [ -L "$file" ] || [ -f "$file" ]; then
      rm -f -- "$file" && echo "-- Removed: $file"
    fi
  done
  # Deepest first: a longer path is never the parent of a shorter one.
  sed -n 's/^dir //p' "$record" | awk '{ print length, $0 }' | sort -k1,1nr | cut -d' ' -f2- |
    while IFS= read -r dir; do
      if [ -d "$dir" ] && [ -z "$(ls -A "$dir")" ]; then
        rmdir -- "$dir" && echo "-- Removed: $dir/"
      elif [ -d "$dir" ]; then
        echo "-- Kept: $dir/ (not empty)"
      fi
    done
  rm -f "$record"
  ;;
*)
  echo "install.sh: install or uninstall, not '$mode'" >&2
  exit 2
  ;;
esac
