#!/usr/bin/env bash
# make install and make uninstall, which lose nothing.
#   install.sh install BUILD_DIR PREFIX [replace]    (DESTDIR from the environment, as for cmake)
#   install.sh uninstall BUILD_DIR PREFIX
# install stages `cmake --install` in a scratch directory, then puts each staged file under
# DESTDIR/PREFIX. A file already there is replaced only where this build's record of that
# place says make install put it there and it is still as it was put (the same bytes, or a
# link to the same target); any other stops the install before anything is put in place,
# naming it, unless "replace" is given: then it is kept beside as NAME.old (NAME.old.2, ...).
# A file already as it would be installed is left as it is, and not taken for make install's.
#
# Each place has its own record, BUILD_DIR/install_record<place, "/" as "_", "_" as "__">.txt,
# owned by whoever installed there: every file installed (with its SHA-256 or link target),
# every old file kept beside, every directory made. uninstall, by that owner only, removes the
# files still as installed, puts back each kept file whose place is free again, and removes
# the directories made that are left empty, deepest first; a file changed since stays.
set -euo pipefail
mode=$1 build=$2 prefix=$3 replace=${4:-}

say() { echo "make $mode: $*" >&2; }
[[ $prefix == /* ]] || { say "PREFIX must be an absolute path, not '$prefix'"; exit 1; }
# One spelling of each place: no doubled or trailing slashes.
one_spelling() { printf '%s' "$1" | sed -e 's|//*|/|g' -e 's|\(.\)/$|\1|'; }
root=$(one_spelling "${DESTDIR:-}$prefix")
[[ $root != *$'\n'* && $root != *$'\t'* ]] || { say "a place with a tab or a line end in its name"; exit 1; }
key=${root//_/__}
record=$build/install_record${key//\//_}.txt

# Before each place had its own, one record served every place; what it lists is not taken for
# make install's own, since it may list another's files.
if [ -f "$build/install_record.txt" ]; then
  say "warning: $build/install_record.txt, the record of an older make install, is not read:" \
    "what it lists counts as not installed by make install"
fi

# What is at a path: "file SHA256", "link TARGET", "other" (a directory, a device) or "none".
state_of() {
  if [ -L "$1" ]; then
    printf 'link\t%s' "$(readlink -- "$1")"
  elif [ -f "$1" ]; then
    printf 'file\t%s' "$(sha256sum <"$1" | cut -d' ' -f1)"
  elif [ -e "$1" ]; then
    printf 'other'
  else
    printf 'none'
  fi
}

# The record: kind TAB value TAB path, with kind file or link (what was installed), kept (the
# old file kept beside, value its new name) or dir (value "-").
declare -A installed=() kept=()
made=()
if [ -f "$record" ]; then
  if [ ! -O "$record" ]; then
    say "$root was installed by $(stat -c %U -- "$record") (its record is $record):" \
      "run make $mode as that user"
    exit 1
  fi
  while IFS=$'\t' read -r kind value path; do
    case $kind in
      file | link) installed[$path]="$kind"$'\t'"$value" ;;
      kept) kept[$path]=$value ;;
      dir) made+=("$path") ;;
    esac
  done < <(grep -v '^#' "$record")
fi

write_record() {
  local path
  {
    printf '# make install into %s: what it put there and the directories it made\n' "$root"
    {
      for path in "${!installed[@]}"; do printf '%s\t%s\n' "${installed[$path]}" "$path"; done
      for path in "${!kept[@]}"; do printf 'kept\t%s\t%s\n' "${kept[$path]}" "$path"; done
      for path in ${made[@]+"${made[@]}"}; do printf 'dir\t-\t%s\n' "$path"; done
    } | LC_ALL=C sort -t$'\t' -k3
  } >"$record.new"
  mv -f -- "$record.new" "$record"
}

case $mode in
install)
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  stage=$scratch/stage
  if ! DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >"$scratch/cmake.log" 2>&1; then
    cat "$scratch/cmake.log" >&2
    exit 1
  fi
  staged=$stage$(one_spelling "$prefix")
  mapfile -t entries < <(cd "$staged" && find . ! -type d -printf '%P\n' | LC_ALL=C sort)

  # First every decision, so that a refusal leaves everything as it was.
  declare -A action=()
  refused=0
  for entry in "${entries[@]}"; do
    path=$root/$entry
    now=$(state_of "$path")
    if [ "$now" = none ]; then
      action[$entry]=put
    elif [ "$now" = "$(state_of "$staged/$entry")" ]; then
      action[$entry]=same
    elif [ "${installed[$path]:-}" = "$now" ]; then
      action[$entry]=put
    elif [ -n "$replace" ] && [ "$now" != other ]; then
      action[$entry]=keep
    else
      if [ -n "${installed[$path]:-}" ]; then
        say "$path changed since make install put it there; not replacing it"
      else
        say "$path was not put there by make install; not replacing it"
      fi
      refused=1
    fi
  done
  if [ "$refused" = 1 ]; then
    say "nothing installed. 'make install REPLACE=yes' replaces them, keeping each as NAME.old"
    exit 1
  fi

  # The directories to make: each on the way to a file that is not there yet, shallowest first.
  declare -A making=()
  for entry in "${entries[@]}"; do
    dir=$(dirname "$root/$entry")
    while [ ! -e "$dir" ] && [ ! -L "$dir" ]; do
      making[$dir]=1
      dir=$(dirname "$dir")
    done
  done
  while IFS= read -r dir; do
    [ -n "$dir" ] || continue
    mkdir -m 755 -- "$dir"
    made+=("$dir")
  done < <(printf '%s\n' "${!making[@]}" | awk '{ print length, $0 }' | sort -n | cut -d' ' -f2-)
  # The record is written again after each change, so that an install cut short leaves
  # nothing unrecorded.
  write_record

  for entry in "${entries[@]}"; do
    path=$root/$entry
    case ${action[$entry]} in
      same)
        echo "-- Up-to-date: $path"
        continue
        ;;
      keep)
        old=$path.old
        n=1
        while [ -e "$old" ] || [ -L "$old" ]; do
          n=$((n + 1))
          old=$path.old.$n
        done
        mv -- "$path" "$old"
        kept[$path]=$old
        write_record
        echo "-- Kept: $path as $old"
        ;;
    esac
    # In place by a rename, so that a program running from the old file goes on undisturbed.
    rm -f -- "$path.installing"
    cp -P --preserve=mode -- "$staged/$entry" "$path.installing"
    mv -f -T -- "$path.installing" "$path"
    installed[$path]=$(state_of "$path")
    write_record
    echo "-- Installing: $path"
  done
  ;;
uninstall)
  if [ ! -f "$record" ]; then
    say "nothing recorded for $root (no make install there from this build)"
    exit 1
  fi
  while IFS= read -r path; do
    [ -n "$path" ] || continue
    now=$(state_of "$path")
    if [ "$now" = "${installed[$path]}" ]; then
      rm -f -- "$path"
      echo "-- Removed: $path"
    elif [ "$now" != none ]; then
      echo "-- Kept: $path (changed since make install put it there)"
    fi
  done < <(printf '%s\n' "${!installed[@]}" | LC_ALL=C sort)
  for path in "${!kept[@]}"; do
    old=${kept[$path]}
    if { [ -e "$old" ] || [ -L "$old" ]; } && [ ! -e "$path" ] && [ ! -L "$path" ]; then
      mv -- "$old" "$path"
      echo "-- Put back: $path (kept as $old)"
    elif [ -e "$old" ] || [ -L "$old" ]; then
      echo "-- Kept: $old (what was at $path before make install)"
    fi
  done
  # Deepest first: a longer path is never the parent of a shorter one.
  printf '%s\n' ${made[@]+"${made[@]}"} | awk 'length { print length, $0 }' | sort -k1,1nr |
    cut -d' ' -f2- | while IFS= read -r dir; do
      if [ -d "$dir" ] && [ -z "$(ls -A -- "$dir")" ]; then
        rmdir -- "$dir" && echo "-- Removed: $dir/"
      elif [ -d "$dir" ]; then
        echo "-- Kept: $dir/ (not empty)"
      fi
    done
  rm -f -- "$record"
  ;;
*)
  echo "install.sh: install or uninstall, not '$mode'" >&2
  exit 2
  ;;
esac
