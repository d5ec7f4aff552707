#!/usr/bin/env bash
# Every relative link in the Markdown and text files of a directory (an unpacked archive or
# zip) leads to something inside it. In Markdown, each [text](target) that is no URL, from
# the file's own folder, and its #anchor to a heading of the file it names. In a text file,
# each word that names a file of the kinds an archive carries (.md .txt .html .exe .bat .sh
# .dszlog .dwn), relative and without a drive letter, from the file's own folder and in any
# case, as Windows finds it. Prints each broken link and fails if there is one.
#   check_links.sh DIRECTORY
set -euo pipefail
top=$(cd "$1" && pwd -P)
broken=0

# The anchor a heading gets: lower case, punctuation dropped, spaces as hyphens.
anchors_of() {  # Markdown file
  sed -n 's/^#\{1,6\} \(.*\)/\1/p' "$1" | tr 'A-Z' 'a-z' | sed -e 's/[^a-z0-9 _-]//g' -e 's/ /-/g'
}

# Whether path (from folder) names something inside the directory, in any case when asked.
inside() {  # folder, path, "any-case" or ""
  local resolved
  if [ -n "$3" ]; then
    resolved=$(cd "$1" && find . -ipath "./$2" -print -quit 2>/dev/null) || true
    [ -n "$resolved" ] || return 1
    resolved=$1/$resolved
  else
    resolved=$1/$2
  fi
  [ -e "$resolved" ] || return 1
  resolved=$(realpath -- "$resolved")
  [[ $resolved == "$top" || $resolved == "$top"/* ]]
}

report() {  # file, link, why
  echo "${1#"$top"/}: $2: $3"
  broken=1
}

while IFS= read -r -d '' file; do
  folder=$(dirname "$file")
  case $file in
    *.md)
      while IFS= read -r link; do
        target=${link#\](} target=${target%)}
        case $target in *://* | mailto:*) continue ;; esac
        path=${target%%#*} anchor=
        [[ $target == *#* ]] && anchor=${target#*#}
        doc=$file
        [ -z "$path" ] || doc=$folder/$path
        if [ -n "$path" ] && ! inside "$folder" "$path" ""; then
          report "$file" "$target" "no such file in the archive"
        elif [ -n "$anchor" ] && ! anchors_of "$doc" | grep -q -x -F -e "$anchor"; then
          report "$file" "$target" "no such heading"
        fi
      done < <(grep -o -E '\]\([^)]*\)' "$file" || true)
      ;;
    *.txt)
      while IFS= read -r word; do
        case $word in [A-Za-z]:* | [\\/]*) continue ;; esac
        inside "$folder" "${word//\\//}" any-case || report "$file" "$word" "no such file in the archive"
      done < <(grep -o -i -E '([A-Za-z]:)?[A-Za-z0-9_.\\/-]*[A-Za-z0-9_]\.(md|txt|html|exe|bat|sh|dszlog|dwn)\b' \
        "$file" | tr -d '\r' || true)
      ;;
  esac
done < <(find "$top" -type f \( -name '*.md' -o -name '*.txt' \) -print0)
exit $broken
