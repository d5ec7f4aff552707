# Sourced by the package and release tests: sample inputs in $work, and run_programs, which
# runs the programs of a prefix directory on them and on the demo data and compares every
# byte. Programs start through the array launcher (qemu-user for another architecture; empty
# to run them directly). Needs fail and $work from the test that sources it.
launcher=(${launcher[@]+"${launcher[@]}"})

# Relative to the prefix; a link shows its target.
expected_tree="bin/DWNLIST
bin/LL_Setup
bin/XFERPICK
bin/dwnlist -> DWNLIST
bin/larkline
bin/ll_setup -> LL_Setup
bin/xferpick -> XFERPICK
lib/systemd/user/larkline.service
share/man/man1/DWNLIST.1.gz
share/man/man1/LL_Setup.1.gz
share/man/man1/XFERPICK.1.gz
share/man/man1/dwnlist.1.gz -> DWNLIST.1.gz
share/man/man1/larkline.1.gz
share/man/man1/ll_setup.1.gz -> LL_Setup.1.gz
share/man/man1/xferpick.1.gz -> XFERPICK.1.gz"

same_tree() {  # what, actual listing
  [ "$2" = "$expected_tree" ] ||
    fail "$1 holds"$'\n'"$2"$'\n'"instead of"$'\n'"$expected_tree"
}

listing_of() {  # prefix directory
  (cd "$1" && find . ! -type d -printf '%P' \( -type l -printf ' -> %l' , -true \) -printf '\n' |
    LC_ALL=C sort)
}

same_bytes() {  # what, expected file, actual file
  cmp -s "$2" "$3" && return
  { echo "expected:" && od -c "$2" && echo "got:" && od -c "$3"; } >&2
  fail "$1 differs"
}

# A DSZLOG with CR LF lines, an error line, a short listed line and text after a Ctrl-Z.
printf '%s\r\n' \
  'Z  46532 19200 bps 1758 cps   0 errors    10 1024 C:\UP\GAME.ZIP 1234' \
  's 316242 19200 bps 1811 cps   0 errors     5 1024 C:\FILES\PKZ110.EXE 88' \
  'E      0  2400 bps    0 cps   9 errors     0 1024 C:\UP\BROKEN.ZIP 1234' \
  'R 50210 9600 bps' >"$work/dszlog"
printf '\032S 1 2 3 4 5 6 7 8 9 AFTER.EOF\r\n' >>"$work/dszlog"
printf 'C:\\UP\\GAME.ZIP\r\n\r\n' >"$work/incoming"
printf 'C:\\FILES\\PKZ110.EXE\r\n' >"$work/outgoing"

zeros() { head -c "$1" /dev/zero; }
# Two 42-byte records and three stray bytes: README.TXT in C:\FILES padded with NUL bytes,
# then GAME.ZIP padded with NUL bytes in "  D:\UP" padded with spaces, unused bytes not 0.
{
  printf 'README.TXT  \0C:\\FILES' && zeros 21
  printf 'GAME.ZIP' && zeros 4 && printf '*  D:\\UP%18sABCDxyz' ''
} >"$work/filelst.dwn"
{
  printf '[C:\\FILES' && zeros 17 && printf '] [README.TXT  ]\r\n'
  printf '[  D:\\UP%18s] [GAME.ZIP' '' && zeros 4 && printf ']\r\n'
} >"$work/echo"
printf 'C:\\FILES\\README.TXT\r\n  D:\\UP\\GAME.ZIP\r\n' >"$work/list"

# The demo data: the sample DSZLOG in each mode, and the demo's five-record list (~ a NUL).
{
  printf '%s\r\n' 'C:\BBS\UPLOAD\GAME.ZIP' 'C:\BBS\UPLOAD\QWKPKT.REP' \
    'C:\BBS\UPLOAD\UTILS.LZH'
} >"$work/demo-I"
{
  printf '%s\r\n' 'C:\BBS\FILES\NEWS9205.TXT' 'C:\BBS\FILES\PKZ110.EXE' \
    'C:\BBS\FILES\DOOMSHR.ZIP'
} >"$work/demo-O"
{
  printf '%s\r\n' 'C:\BBS\UPLOAD\GAME.ZIP' 'C:\BBS\FILES\NEWS9205.TXT' 'C:\BBS\UPLOAD\QWKPKT.REP' \
    'C:\BBS\FILES\PKZ110.EXE' 'C:\BBS\UPLOAD\UTILS.LZH' 'C:\BBS\FILES\DOOMSHR.ZIP'
} >"$work/demo-A"
demo_record() {  # name, its filler, directory, its filler (each ' ' or '\0'); unused bytes 0
  printf '%s' "$1" && printf "%$((12 - ${#1}))s" '' | tr ' ' "$2" && zeros 1
  printf '%s' "$3" && printf "%$((25 - ${#3}))s" '' | tr ' ' "$4" && zeros 4
}
{
  demo_record 'README.TXT' ' ' 'C:\FILES' '\0'
  demo_record 'PKZ204G.EXE' ' ' 'C:\BBS\UTILS' '\0'
  demo_record 'TETRIS.ZIP' '\0' 'D:\GAMES\PUZZLE' ' '
  demo_record 'ALLFILES.LST' ' ' '' '\0'
  demo_record 'NEWS.TXT' ' ' '  E:\NEWS' '\0'
  printf 'tail'
} >"$work/demo.dwn"
printf '%s\r\n' '[C:\FILES~~~~~~~~~~~~~~~~~] [README.TXT  ]' \
  '[C:\BBS\UTILS~~~~~~~~~~~~~] [PKZ204G.EXE ]' \
  '[D:\GAMES\PUZZLE          ] [TETRIS.ZIP~~]' \
  '[~~~~~~~~~~~~~~~~~~~~~~~~~] [ALLFILES.LST]' \
  '[  E:\NEWS~~~~~~~~~~~~~~~~] [NEWS.TXT    ]' | tr '~' '\0' >"$work/demo-echo"
printf '%s\r\n' 'C:\FILES\README.TXT' 'C:\BBS\UTILS\PKZ204G.EXE' \
  'D:\GAMES\PUZZLE\TETRIS.ZIP' '\ALLFILES.LST' '  E:\NEWS\NEWS.TXT' >"$work/demo-list"

# Nothing to load: no program interpreter and no shared library needed, on any architecture.
check_static() {  # where, program
  local headers
  headers=$(readelf --program-headers --dynamic "$2") || fail "$1: $2 is no program readelf reads"
  ! grep -q -e 'Requesting program interpreter' -e '(NEEDED)' <<<"$headers" ||
    fail "$1: $(basename "$2") is not static:"$'\n'"$(grep -e interpreter -e NEEDED <<<"$headers")"
}

run_programs() {  # where, prefix directory
  local bin=$2/bin run=$work/run mode
  for program in XFERPICK DWNLIST LL_Setup larkline; do check_static "$1" "$bin/$program"; done
  for mode in I O A; do
    "${launcher[@]}" "$bin/XFERPICK" -$mode <demo/sample.dszlog >"$work/got" ||
      fail "$1: XFERPICK -$mode on the demo log: exit status $?"
    same_bytes "$1: XFERPICK -$mode on the demo log" "$work/demo-$mode" "$work/got"
  done
  rm -rf "$run" && mkdir "$run" && cp "$work/demo.dwn" "$run/filelst.dwn"
  (cd "$run" && "${launcher[@]}" "$bin/DWNLIST" >"$work/got") ||
    fail "$1: DWNLIST on the demo list: exit status $?"
  same_bytes "$1: DWNLIST echo of the demo list" "$work/demo-echo" "$work/got"
  same_bytes "$1: DWNLIST filelist of the demo list" "$work/demo-list" "$run/filelist"

  "${launcher[@]}" "$bin/XFERPICK" -I <"$work/dszlog" >"$work/got" ||
    fail "$1: XFERPICK -I exit status $?"
  same_bytes "$1: XFERPICK -I" "$work/incoming" "$work/got"
  "${launcher[@]}" "$bin/xferpick" /o <"$work/dszlog" >"$work/got" ||
    fail "$1: xferpick /o exit status $?"
  same_bytes "$1: xferpick /o" "$work/outgoing" "$work/got"

  rm -rf "$run" && mkdir "$run" && cp "$work/filelst.dwn" "$run/"
  (cd "$run" && "${launcher[@]}" "$bin/DWNLIST" >"$work/got") || fail "$1: DWNLIST exit status $?"
  same_bytes "$1: DWNLIST echo" "$work/echo" "$work/got"
  same_bytes "$1: DWNLIST filelist" "$work/list" "$run/filelist"
  rm "$run/filelist"
  (cd "$run" && "${launcher[@]}" "$bin/dwnlist" ignored arguments >"$work/got") ||
    fail "$1: dwnlist exit status $?"
  same_bytes "$1: dwnlist echo" "$work/echo" "$work/got"
  same_bytes "$1: dwnlist filelist" "$work/list" "$run/filelist"

  # Neither of these reaches for the driver's endpoint: usage texts only.
  local status=0
  "${launcher[@]}" "$bin/ll_setup" >"$work/got" || status=$?
  [ "$status" -eq 1 ] || fail "$1: ll_setup without arguments exit status $status"
  [ "$(head -n 1 "$work/got")" = $'Usage: LL_Setup [C] [I] [Lx=baud] [R] [Sx=y,z]\r' ] ||
    fail "$1: ll_setup printed no usage text"
  status=0
  "${launcher[@]}" "$bin/larkline" --no-such-option 2>"$work/got" || status=$?
  [ "$status" -eq 1 ] && grep -q '^usage: larkline' "$work/got" ||
    fail "$1: larkline with a bad option: exit status $status"

  for page in XFERPICK DWNLIST LL_Setup larkline; do
    gzip -dc "$2/share/man/man1/$page.1.gz" >"$work/page" || fail "$1: $page.1.gz is no gzip file"
    same_bytes "$1: manual page $page" "man/$page.1" "$work/page"
  done
}

# The programs carry no symbols, no debugging sections and no compiler notes (.comment).
check_stripped() {  # where, prefix directory
  local program sections
  for program in XFERPICK DWNLIST LL_Setup larkline; do
    sections=$(readelf --wide --section-headers "$2/bin/$program" |
      sed -n 's/^ *\[ *[0-9]*\] \([^ ]*\).*/\1/p')
    ! grep -q -x -e '.symtab' -e '.comment' -e '.debug_.*' <<<"$sections" ||
      fail "$1: $program is not stripped:"$'\n'"$(grep -x -e '.symtab' -e '.comment' -e '.debug_.*' <<<"$sections")"
  done
}

# larkline's user unit starts the larkline of its tree, where that tree is installed.
check_unit() {  # where, unit file, larkline's installed path
  grep -q -x "ExecStart=$3 --foreground \$LARKLINE_OPTIONS" "$2" ||
    fail "$1: the unit's ExecStart is $(grep '^ExecStart=' "$2"), not $3"
}

