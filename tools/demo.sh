#!/usr/bin/env bash
# Builds the programs and runs kivdlk on the sample board in examples/board:
# the console shows the progress and the ranking, then the bulletin (with
# its ANSI colours, converted from code page 437 on a UTF-8 terminal) is
# printed to the terminal.
# With "web", runs kiv on a copy of the sample board in build/demo-web: its
# KIV.CFG writes every list as a bulletin and as a web page into bull/. The
# pages' paths are printed, and the top downloaders' page is opened in the
# browser when there is a display to show it on.
# Usage: tools/demo.sh [PROGRAM [COUNT]]   (default: kivdlk 10)
#        tools/demo.sh web
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-kivdlk}
count=${2:-10}
cmake --preset default >/dev/null
if [ "$program" = web ]; then
  cmake --build --preset default --target kiv >/dev/null
  board=$PWD/build/demo-web
  rm -rf "$board"
  cp -r examples/board "$board"
  mkdir -p "$board/bull"
  # The first run starts the month's history, and says so.
  build/kiv -q -C "$board"
  ls "$board"/bull/*.html
  if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && command -v xdg-open >/dev/null; then
    xdg-open "$board/bull/topdl.html"
  fi
  exit 0
fi
cmake --build --preset default --target "$program" >/dev/null
cd examples/board
# The templates are code page 437 art: a UTF-8 terminal needs them converted.
if [ "$(locale charmap 2>/dev/null)" = UTF-8 ]; then
  "../../build/$program" "" "$count" | iconv -f IBM437 -t UTF-8
else
  "../../build/$program" "" "$count"
fi
