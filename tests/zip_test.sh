#!/usr/bin/env bash
# The Windows zip as an operator unpacks it: the programs, its own README
# and the full one, the manual and the licence with Windows line ends, every
# file its README names and every link of the full one inside the zip, the
# manual with no word broken across lines, and the sample boards with their
# job list.
# Usage: zip_test.sh BUILD_DIR PROGRAM...
set -euo pipefail
build=$(cd "$1" && pwd)
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "zip_test: $*" >&2; exit 1; }

(cd "$work" && cpack -G ZIP --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null)
zip=$(ls "$work"/package/*.zip)
(cd "$work" && cmake -E tar xf "$zip")
top=$work/$(basename "$zip" .zip)
[ -d "$top" ] || fail "$(basename "$zip") holds no folder $(basename "$top")"
for p in "$@"; do
  [ -f "$top/$p.exe" ] || fail "$p.exe missing"
done
texts="README.txt README.md kiv.txt"
[ -f "$(dirname "$0")/../LICENSE" ] && texts="$texts LICENSE.txt"
for text in $texts; do
  [ -s "$top/$text" ] || fail "$text missing"
  if LC_ALL=C grep -qv $'\r$' "$top/$text"; then
    fail "$text has a line that does not end in CR LF"
  fi
done
# Every file that the zip's own README names is in the zip.
names=$(grep -oE '[A-Za-z0-9_.-]+\.(exe|txt|md)|examples\\[a-z-]+' "$top/README.txt" | sort -u)
[ -n "$names" ] || fail "README.txt names no file: the test would prove nothing"
while read -r name; do
  case $name in .*) continue ;; esac
  [ -e "$top/${name//\\//}" ] || fail "README.txt names $name, which the zip does not hold"
done <<<"$names"
if LC_ALL=C grep -qE '[A-Za-z]-'$'\r''?$' "$top/kiv.txt"; then
  fail "kiv.txt breaks a word across lines: $(LC_ALL=C grep -m1 -E '[A-Za-z]-'$'\r''?$' "$top/kiv.txt")"
fi
# Every link and picture of the README that is no web address.
links=$(grep -o '](\([^)]*\))' "$top/README.md" | sed 's/^](//; s/)$//' | grep -v '^[a-z]*://' || true)
[ -n "$links" ] || fail "the README links to nothing: the test would prove nothing"
while read -r link; do
  [ -e "$top/$link" ] || fail "the README's link $link does not resolve in the zip"
done <<<"$links"
for board in board board-ascii; do
  for file in KIV.CFG USERS.DAT KIVDLK1.ANS bull/topdl.ans; do
    [ -f "$top/examples/$board/$file" ] || fail "examples/$board/$file missing"
  done
done
echo "zip_test: $(basename "$zip") holds what an operator needs"
