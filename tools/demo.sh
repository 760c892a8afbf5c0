#!/usr/bin/env bash
# Builds the programs and runs kivdlk on the sample board in examples/board:
# the console shows the progress and the ranking, then the bulletin (with
# its ANSI colours, converted from code page 437 on a UTF-8 terminal) is
# printed to the terminal.
# Usage: tools/demo.sh [PROGRAM [COUNT]]   (default: kivdlk 10)
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-kivdlk}
count=${2:-10}
cmake --preset default >/dev/null
cmake --build --preset default --target "$program" >/dev/null
cd examples/board
# The templates are code page 437 art: a UTF-8 terminal needs them converted.
if [ "$(locale charmap 2>/dev/null)" = UTF-8 ]; then
  "../../build/$program" "" "$count" | iconv -f IBM437 -t UTF-8
else
  "../../build/$program" "" "$count"
fi
