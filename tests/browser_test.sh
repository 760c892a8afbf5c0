#!/usr/bin/env bash
# The bulletins' web pages in a real browser: every program's bulletin for
# the sample board in code page 437, for its ASCII twin and for a board whose
# users' names are markup, entities, quotes and box characters, and a
# bulletin of every rule of the terminal, each with its page, checked by
# tests/page_check.py in headless Chromium (installed by
# tools/install_browser_test_deps.sh). The pages are made from the bulletins
# by tests/make_page.
# Usage: tests/browser_test.sh BUILD_DIR [OUT_DIR]
#   OUT_DIR keeps the pairs (OUT_DIR/BOARD/PROGRAM.ans and .html) and the
#   screenshots (OUT_DIR/screenshots/BOARD-PROGRAM.png); without it they go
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
programs=(kivpcr kivrat kivdlk kivulk kivpst kivcal kivcall)

cp -r "$source_dir/examples/board" "$work/board"
cp -r "$source_dir/examples/board-ascii" "$work/board-ascii"
cp -r "$source_dir/examples/board" "$work/hostile"
"$build/make_users" --hostile "$work/hostile/USERS.DAT"

for board in board board-ascii hostile; do
  pairs=$out/$board
  mkdir -p "$pairs"
  for program in "${programs[@]}"; do
    # Without a terminal the console goes to standard error, kept for a failure.
    if ! (cd "$work/$board" && "$build/$program" "$pairs/$program.ans" 10 2>"$work/console" </dev/null); then
      echo "browser_test: $board: $program failed:" >&2
      cat "$work/console" >&2
      exit 1
    fi
    "$build/tests/make_page" "$pairs/$program.ans" "$pairs/$program.html"
  done
  # The users' names as the bulletins show them: at most 36 characters, a
  # control byte as '?'.
  /usr/bin/python3 - "$work/$board/USERS.DAT" "$pairs/names.txt" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
size = 1567
with open(sys.argv[2], "wb") as names:
    for at in range(2 * size, len(data) - size + 1, size):
        name = data[at + 1 : at + 1 + min(data[at], 36)]
        names.write(bytes(b if b >= 0x20 else 0x3F for b in name) + b"\n")
PY
done

# A bulletin of every rule the terminal keeps, beyond what the templates use:
# tabs, erasing, the cursor's moves and positions, the wrap, control bytes
# as glyphs, swapped and bright colours, sequences passed over or cut short,
# and a record behind 0x1A that is not shown.
mkdir -p "$out/rules"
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
  printf '\x1aSAUCE00 not shown\r\n'
} >"$out/rules/terminal.ans"
"$build/tests/make_page" "$out/rules/terminal.ans" "$out/rules/terminal.html"

/usr/bin/python3 "$source_dir/tests/page_check.py" --screenshots "$out/screenshots" \
  "$out/board" "$out/board-ascii" "$out/hostile" "$out/rules"
