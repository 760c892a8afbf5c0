#!/usr/bin/env bash
# The bulletins' web pages in a real browser: the pages that the programs
# write themselves, each beside the bulletin its run or its program writes
# from the same board, checked by tests/page_check.py in headless Chromium
# (installed by tools/install_browser_test_deps.sh):
#   - every program's page (--format=html) for the sample board in code page
#     437, for its ASCII twin and for a board whose users' names are markup,
#     entities, quotes and box characters;
#   - the pages of kiv's own jobs of format=html in both sample boards'
#     KIV.CFG, over the nights of a month's roll-over: this month's lists
#     ranked on 2025-01-20, last month's on 2025-02-01, each also unranked,
#     and the all-time lists;
#   - a bulletin of every rule of the terminal, from templates of its own.
# The pages are checked against page_check's own reading of the bulletins,
# and each page's table of the ranks against the console's listing of the
# run that wrote it (NAME.console, in UTF-8).
# Usage: tests/browser_test.sh BUILD_DIR [OUT_DIR]
#   OUT_DIR keeps the pairs (OUT_DIR/LABEL/NAME.ans and .html) and the
#   screenshots (OUT_DIR/screenshots/LABEL-NAME.png); without it they go
#   with a temporary directory. examples/kivdlk-bulletin-web.png is
#   OUT_DIR/screenshots/board-kivdlk.png.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
out=${2:-$work/out}
mkdir -p "$out"
out=$(cd "$out" && pwd)
# The seven programs, as the build lists them (kiv runs the job list).
mapfile -t programs < <(grep -vx kiv "$build/programs.txt")
# Each one's all-time page in the sample boards: its job of format=html that
# names no period.
pages=()
for p in "${programs[@]}"; do
  page=$(awk -v p="$p" '$1 == p && /format=html/ && !/period=/ {print $2; exit}' \
    "$source_dir/examples/board/KIV.CFG")
  [ -n "$page" ] || { echo "browser_test: no page of $p in the sample board" >&2; exit 1; }
  page=${page#bull/}
  pages+=("${page%.html}")
done
labels=()

# Runs a program of the build in board directory $1; without a terminal the
# console goes to standard error, kept in $work/console, in UTF-8 so that
# the names show as the pages show them.
run() {
  local board=$1
  shift
  if ! (cd "$board" && LC_ALL=C.UTF-8 "$build/$1" "${@:2}" 2>"$work/console" </dev/null); then
    echo "browser_test: $(basename "$board"): $* failed:" >&2
    cat "$work/console" >&2
    exit 1
  fi
}

# The users' names as the bulletins show them (at most 36 characters, a
# control byte as '?'), for page_check to find on the pages: $1 the user
# file, $2 the names.txt.
names() {
  /usr/bin/python3 - "$1" "$2" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
size = 1567
with open(sys.argv[2], "wb") as names:
    for at in range(2 * size, len(data) - size + 1, size):
        name = data[at + 1 : at + 1 + min(data[at], 36)]
        names.write(bytes(b if b >= 0x20 else 0x3F for b in name) + b"\n")
PY
}

# Pairs of label $1 from kiv's bull/ in board $2, written by the run whose
# console is $3: the lists named after it.
keep() {
  local label=$1 board=$2 console=$3
  shift 3
  mkdir -p "$out/$label"
  for list in "$@"; do
    cp "$board/bull/$list.ans" "$board/bull/$list.html" "$out/$label/"
    cp "$console" "$out/$label/$list.console"
  done
  [[ " ${labels[*]} " == *" $out/$label "* ]] || labels+=("$out/$label")
}

cp -r "$source_dir/examples/board" "$work/board"
cp -r "$source_dir/examples/board-ascii" "$work/board-ascii"
cp -r "$source_dir/examples/board" "$work/hostile"
"$build/make_users" --hostile "$work/hostile/USERS.DAT"

# Each program's bulletin and page, from the command line.
for board in board board-ascii hostile; do
  pairs=$out/$board
  mkdir -p "$pairs"
  for program in "${programs[@]}"; do
    run "$work/$board" "$program" "$pairs/$program.ans" 10
    run "$work/$board" "$program" --format=html "$pairs/$program.html" 10
    # Headed as kiv heads each job's ranking.
    { echo "$program > $program.html"; cat "$work/console"; } >"$pairs/$program.console"
  done
  names "$work/$board/USERS.DAT" "$pairs/names.txt"
  labels+=("$pairs")
done

# kiv's jobs of the sample boards. The first night starts the history; every
# user then uploads, downloads and calls in January.
for board in board board-ascii; do
  nights=$work/$board-nights
  cp -r "$source_dir/examples/$board" "$nights"
  mkdir -p "$nights/bull"
  run "$nights" kiv -q --date=2025-01-01
  /usr/bin/python3 - "$nights/USERS.DAT" <<'PY'
import sys
path = sys.argv[1]
data = bytearray(open(path, "rb").read())
size = 1567
for at in range(2 * size, len(data) - size + 1, size):
    for field in (409, 413, 427):  # uploads, downloads and calls: 256 more
        data[at + field + 1] = (data[at + field + 1] + 1) & 0xFF
open(path, "wb").write(data)
PY
  run "$nights" kiv --date=2025-01-20
  cp "$work/console" "$nights.console"
  keep "$board-month" "$nights" "$nights.console" ulmonth dlmonth clmonth
  keep "$board-unranked" "$nights" "$nights.console" ullast dllast cllast
  run "$nights" kiv --date=2025-02-01
  cp "$work/console" "$nights.console"
  keep "$board-last" "$nights" "$nights.console" ullast dllast cllast
  keep "$board-unranked" "$nights" "$nights.console" ulmonth dlmonth clmonth
  # The all-time pages beside the bulletins that the programs write of the
  # same user file.
  for p in "${!programs[@]}"; do
    run "$nights" "${programs[p]}" "bull/${pages[p]}.ans" 10
  done
  keep "$board-kiv" "$nights" "$nights.console" "${pages[@]}"
  for label in month last kiv; do names "$nights/USERS.DAT" "$out/$board-$label/names.txt"; done
done

# A bulletin of every rule the terminal keeps, beyond what the sample
# templates use: tabs, erasing, the cursor's moves and positions, the wrap,
# control bytes as glyphs, swapped and bright colours, sequences passed over
# or cut short. The header holds the rules and no rank is listed. The
# footer's record behind its 0x1A reaches neither the bulletin nor the page:
# no bulletin holds a 0x1A, so the terminal's own end at one is proven by its
# table of cases alone.
rules=$work/rules
cp -r "$source_dir/examples/board" "$rules"
{
  printf '\e[0m\e[2J\e[1;33mTAB\tSTOP\tEND\r\n'
  printf '\e[0;36m0123456789\e[5D\e[K|\r\n'
  printf 'ABCDEFGH\e[3D\e[1K<\r\n'
  printf '\e[s\e[12;30H\e[1;37;41mPLACED WITH H\e[u\e[0mback at the saved place\r\n'
  printf '\e[5;44m%085d\e[0m\r\n' 0
  printf 'AB\bC\b\b\bD \x01\x02\x03\x07\x0b\x0c\x7f\x00\xb0\xb1\xb2\xdb\xc9\xcd\xbb\xff.\r\n'
  printf '\e[1;32;45m\e[7mSWAPPED\e[27m NOT\e[22m DIM\e[25m\e[39;49m DEFAULT\e[0m\r\n'
  printf '\e[2Bdown two\e[3Aup three\e[4Cforward\e[20Dback\r\n'
  printf '\e[5;60fwith f\e[?25l\e[6n\e(B\e[1 q\e[3\xb3 cut short\r\n'
  printf '\e[14;1H\e[1;31m%s\e[0m\r\n' "last row"
} >"$rules/KIVDLK1.ANS"
printf '\x1aSAUCE00 not shown\r\n' >"$rules/KIVDLK3.ANS"
mkdir -p "$out/rules"
run "$rules" kivdlk "$out/rules/terminal.ans" 0
run "$rules" kivdlk --format=html "$out/rules/terminal.html" 0
{ echo "kivdlk > terminal.html"; cat "$work/console"; } >"$out/rules/terminal.console"
if grep -q 'SAUCE00' "$out/rules/terminal.ans" "$out/rules/terminal.html"; then
  echo "browser_test: what follows a template's 0x1A was written" >&2
  exit 1
fi
labels+=("$out/rules")

/usr/bin/python3 "$source_dir/tests/page_check.py" --screenshots "$out/screenshots" "${labels[@]}"
