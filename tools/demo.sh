#!/usr/bin/env bash
# Builds the programs and runs kivdlk on the sample board in examples/board:
# the console shows the progress and the ranking, then the bulletin (with
# its ANSI colours) is printed to the terminal.
# Usage: tools/demo.sh [PROGRAM [COUNT]]   (default: kivdlk 10)
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-kivdlk}
count=${2:-10}
cmake --preset default >/dev/null
cmake --build --preset default --target "$program" >/dev/null
cd examples/board
"../../build/$program" "" "$count"
