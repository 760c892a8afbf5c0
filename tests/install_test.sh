#!/usr/bin/env bash
# Installs the build into a temporary prefix and as a Debian package, and runs
# an installed program on the installed sample board.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "install_test: $*" >&2; exit 1; }

check_tree() {  # the installed files below a prefix
  local prefix=$1
  for p in kivpcr kivrat kivdlk kivulk kivpst kivcal kivcall; do
    [ -x "$prefix/bin/$p" ] || fail "$prefix/bin/$p missing"
    [ -L "$prefix/share/man/man1/$p.1" ] || fail "$prefix/share/man/man1/$p.1 is no link"
  done
  [ -f "$prefix/share/man/man1/kiv.1" ] || fail "manual page missing"
  for b in board board-ascii; do
    [ -f "$prefix/share/kiv/$b/USERS.DAT" ] || fail "sample board $b missing"
  done
  local page=""
  if command -v man >/dev/null; then
    page=$(man -l "$prefix/share/man/man1/kivdlk.1" 2>/dev/null)
  elif command -v groff >/dev/null; then
    page=$(groff -man -Tutf8 "$prefix/share/man/man1/kivdlk.1" 2>/dev/null)
  else
    page=$(cat "$prefix/share/man/man1/kivdlk.1")
  fi
  grep -q KIVEXCL.TXT <<<"$page" || fail "manual page does not read"
  local board=$work/board-$(basename "$prefix")
  cp -r "$prefix/share/kiv/board" "$board"
  # setsid: no terminal, so the console is standard error.
  (cd "$board" && setsid -w "$prefix/bin/kivdlk" "" 3 >"$board/out" 2>"$board/console" </dev/null) ||
    fail "installed kivdlk failed: $(cat "$board/console")"
  cmp -s -n "$(stat -c %s "$board/KIVDLK1.ANS")" "$board/out" "$board/KIVDLK1.ANS" ||
    fail "the bulletin does not begin with the header template"
  grep -q "XMODEM XAVIER" "$board/out" || fail "the bulletin lacks its ranking"
  [[ $("$prefix/bin/kivcall" --version) == "kivcall (kiv) "* ]] || fail "--version"
}

cmake --install "$build" --prefix "$work/prefix" >/dev/null
check_tree "$work/prefix"

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null)
deb=$(ls "$work"/package/*.deb)
contents=$(dpkg-deb --contents "$deb")
grep -q "./usr/bin/kivdlk$" <<<"$contents" || fail "package lacks kivdlk"
dpkg-deb -x "$deb" "$work/root"
check_tree "$work/root/usr"
echo "install_test: installed tree and package $(basename "$deb") both run"
