#!/usr/bin/env bash
# Builds the eight programs and runs one on the sample board in
# examples/board: the console shows the progress and the ranking, then the
# bulletin (with its ANSI colours, converted from code page 437 on a UTF-8
# terminal) is printed to the terminal. With "kiv", the board's whole night
# runs on a copy of the board, as its KIV.CFG lists it, and one of its
# bulletins is printed.
# With "web", the night runs on a copy of the board in build/demo-web, whose
# KIV.CFG writes every list as a bulletin and as a web page into bull/: the
# pages' paths are printed, and the top downloaders' page is opened in the
# browser when there is a display to show it on.
# Usage: tools/demo.sh [PROGRAM [COUNT]]   (default: kivdlk 10)
#        tools/demo.sh kiv [BULLETIN]      (default: topdl.ans)
#        tools/demo.sh web
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-kivdlk}
cmake --preset default >/dev/null
cmake --build --preset default --target kiv_programs >/dev/null
if [ "$program" = web ]; then
  board=$PWD/build/demo-web
  rm -rf "$board"
  cp -r examples/board "$board"
  mkdir -p "$board/bull"
  # The first run starts the month's history, and says so.
  build/kiv -q -C "$board"
  ls "$board"/bull/*.html
  if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && command -v xdg-open >/dev/null; then
    xdg-open "$board/bull/topdl.html"
  else
    echo "demo: no display to show a page on: open $board/bull/topdl.html in a browser"
  fi
  exit 0
fi
# The templates are code page 437 art: a UTF-8 terminal needs them converted.
show() {
  if [ "$(locale charmap 2>/dev/null)" = UTF-8 ]; then
    iconv -f IBM437 -t UTF-8
  else
    cat
  fi
}
if [ "$program" = kiv ]; then
  bulletin=${2:-topdl.ans}
  copy=$(mktemp -d)
  trap 'rm -rf "$copy"' EXIT
  cp -r examples/board/. "$copy"
  build=$PWD/build
  (cd "$copy" && "$build/kiv")
  echo
  if [ ! -f "$copy/bull/$bulletin" ]; then
    echo "demo: the night wrote no bulletin bull/$bulletin; it wrote:" >&2
    (cd "$copy/bull" && ls) >&2
    exit 1
  fi
  echo "== bull/$bulletin"
  show <"$copy/bull/$bulletin"
  exit
fi
cd examples/board
"../../build/$program" "" "${2:-10}" | show
