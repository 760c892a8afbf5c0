#!/usr/bin/env bash
# Renders a bulletin of the sample board in examples/board to a PNG, in the
# code page 437 font and colours that callers' terminals show, with ansilove
# (Debian: apt-get install ansilove). Without arguments it remakes the picture
# that the README shows.
# Usage: tools/render_bulletin.sh [PROGRAM [COUNT [PNG]]]
#        (default: kivdlk 10 examples/kivdlk-bulletin.png)
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-kivdlk}
count=${2:-10}
png=${3:-examples/$program-bulletin.png}
command -v ansilove >/dev/null || { echo "render_bulletin: ansilove is not installed" >&2; exit 1; }
cmake --preset default >/dev/null
cmake --build --preset default --target "$program" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# setsid: without a terminal the console goes to standard error, which is dropped.
(cd examples/board && setsid -w "../../build/$program" "$work/bulletin.ans" "$count" 2>/dev/null </dev/null)
ansilove -q -t ans -f 80x25 -o "$png" "$work/bulletin.ans"
echo "$png"
