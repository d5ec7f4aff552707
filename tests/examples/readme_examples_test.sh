#!/bin/sh
# Runs every example of the README (each indented block that starts with "$ ") in a copy of
# demo/, with the built programs on the PATH and a stand-in runtime directory of its own, and
# compares what the commands print with what the block shows. The README shows
# /run/user/1000 for the runtime directory and leaves out the CR of CR LF lines.
#   readme_examples_test.sh BIN SOURCE_DIR
set -u
bin=$1
src=$2
work=$(mktemp -d)
trap 'XDG_RUNTIME_DIR="$work/run" "$bin/larkline" stop >/dev/null 2>&1; rm -rf "$work"' EXIT

# Splits the README into blocks: block N's text in $work/N.shown, its script in $work/N.sh.
awk -v dir="$work" '
  function finish() { if (n > 0 && shown != "") { close(script); close(text) } shown = "" }
  /^    / {
    line = substr($0, 5)
    if (shown == "") {
      if (line !~ /^\$ /) { skipping = 1; next }
      n++; script = dir "/" n ".sh"; text = dir "/" n ".shown"; skipping = 0
      shown = "yes"
    }
    if (skipping) next
    print line > text
    if (line ~ /^\$ /) {
      command = substr(line, 3)
      quoted = line; gsub(/\047/, "\047\\\047\047", quoted)
      print "printf \047%s\\n\047 \047" quoted "\047" > script
      print command > script
    }
    next
  }
  { finish(); skipping = 0 }
  END { finish() }
' "$src/README.md"

failed=0
count=0
for script in "$work"/*.sh; do
  [ -e "$script" ] || break
  count=$((count + 1))
  number=$(basename "$script" .sh)
  rm -rf "$work/case" "$work/run"
  mkdir -p "$work/case"
  cp -R "$src/demo" "$work/case/demo"
  mkdir -m 0700 "$work/run"
  (cd "$work/case/demo" && XDG_RUNTIME_DIR="$work/run" PATH="$bin:$PATH" sh "$script" 2>&1) |
    tr -d '\r' | sed "s#$work/run#/run/user/1000#g" >"$work/$number.seen"
  XDG_RUNTIME_DIR="$work/run" "$bin/larkline" stop >/dev/null 2>&1
  if ! cmp -s "$work/$number.shown" "$work/$number.seen"; then
    echo "README example $number differs (- shown, + what the programs print):"
    diff -u "$work/$number.shown" "$work/$number.seen" | tail -n +3
    failed=1
  fi
done
if [ "$count" -eq 0 ]; then
  echo "no examples found in README.md"
  exit 1
fi
echo "$count README examples checked"
exit $failed
