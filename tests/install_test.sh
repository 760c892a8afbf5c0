#!/usr/bin/env bash
# Installs the build into a temporary prefix and as a Debian package, runs an
# installed program and kiv on the installed sample board, checks that groff
# (and mandoc where installed) warns of nothing in the manual, checks the systemd
# units (with systemd-analyze where it is installed), has lintian check every
# package where lintian is installed, and compares each package's file list
# with the files it must hold. Each further package named, of this or
# another architecture (run under qemu-user), is unpacked and must write the
# same bulletin, byte for byte, as this build's.
# Usage: install_test.sh BUILD_DIR [PACKAGE.deb...]
# KIV_RUNNER: what runs this build's programs (a cross build's emulator).
set -euo pipefail
build=$(cd "$1" && pwd)
shift
runner=${KIV_RUNNER:-}
# The programs installed, as the build lists them.
programs=$(cat "$build/programs.txt")
version=$(sed -n 's/^kiv (\([^)]*\)).*/\1/p;q' "$(dirname "$0")/../NEWS")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "install_test: $*" >&2; exit 1; }
[ -n "$version" ] || fail "NEWS does not begin with a release"

# check_tree PREFIX RUNNER STRIPPED: the installed files below a prefix; leaves
# the bulletin that its kivdlk wrote for the sample board in $work/bulletin.
check_tree() {
  local prefix=$1 run=$2 stripped=$3
  for p in $programs; do
    [ -x "$prefix/bin/$p" ] || fail "$prefix/bin/$p missing"
    [ "$p" = kiv ] || [ "$(readlink "$prefix/share/man/man1/$p.1.gz")" = kiv.1.gz ] ||
      fail "$prefix/share/man/man1/$p.1.gz is no link to kiv.1.gz"
    if [ "$stripped" = yes ] && readelf -S "$prefix/bin/$p" | grep -q -e '\.symtab' -e '\.debug_'; then
      fail "$prefix/bin/$p is not stripped"
    fi
  done
  gzip -t "$prefix/share/man/man1/kiv.1.gz" || fail "manual page is not compressed"
  # The manual reads cleanly: groff warns of nothing, nor mandoc where it is.
  local warnings
  warnings=$(zcat "$prefix/share/man/man1/kiv.1.gz" | groff -man -ww -z 2>&1) ||
    fail "groff fails on the manual page"
  [ -z "$warnings" ] || fail "groff warns of the manual page: $warnings"
  if command -v mandoc >/dev/null; then
    warnings=$(zcat "$prefix/share/man/man1/kiv.1.gz" | mandoc -Tlint -W warning 2>&1) ||
      fail "mandoc finds fault with the manual page: $warnings"
  fi
  [ -f "$prefix/share/doc/kiv/copyright" ] || fail "copyright missing"
  grep -q "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" \
    "$prefix/share/doc/kiv/copyright" || fail "copyright is not machine-readable"
  zcat "$prefix/share/doc/kiv/changelog.gz" | grep -q "^kiv ($version)" ||
    fail "changelog lacks $version"
  for b in board board-ascii; do
    [ -f "$prefix/share/kiv/$b/USERS.DAT" ] || fail "sample board $b missing"
  done
  local page=""
  if command -v man >/dev/null; then
    page=$(man -l "$prefix/share/man/man1/kivdlk.1.gz" 2>/dev/null)
  else
    page=$(zcat "$prefix/share/man/man1/kivdlk.1.gz")
  fi
  grep -q KIVEXCL.TXT <<<"$page" || fail "manual page does not read"
  local board=$work/board
  rm -rf "$board"
  cp -r "$prefix/share/kiv/board" "$board"
  # setsid: no terminal, so the console is standard error.
  # shellcheck disable=SC2086  # the runner is a command line
  (cd "$board" && setsid -w $run "$prefix/bin/kivdlk" "" 3 >"$work/bulletin" 2>"$board/console" </dev/null) ||
    fail "installed kivdlk failed: $(cat "$board/console")"
  cmp -s -n "$(stat -c %s "$board/KIVDLK1.ANS")" "$work/bulletin" "$board/KIVDLK1.ANS" ||
    fail "the bulletin does not begin with the header template"
  grep -q "XMODEM XAVIER" "$work/bulletin" || fail "the bulletin lacks its ranking"
  # The board's night, as its KIV.CFG lists it: the bulletins it comes with,
  # made on the day their month lists name.
  rm "$board"/bull/*
  # shellcheck disable=SC2086
  (cd "$board" && $run "$prefix/bin/kiv" -q --date=2026-12-01 </dev/null 2>"$board/console") ||
    fail "installed kiv failed: $(cat "$board/console")"
  local shipped
  for shipped in "$prefix/share/kiv/board/bull/"*; do
    cmp -s "$shipped" "$board/bull/${shipped##*/}" || fail "kiv wrote another ${shipped##*/}"
  done
  # shellcheck disable=SC2086
  [[ $($run "$prefix/bin/kivcall" --version) == "kivcall (kiv) $version" ]] || fail "--version"
}

# check_units PREFIX BINARY: the systemd units below a prefix, the service
# starting BINARY; systemd-analyze, where it is installed, must accept them,
# started from the prefix's own kiv.
check_units() {
  local prefix=$1 binary=$2 units=$1/lib/systemd/system unit
  for unit in kiv@.service kiv@.timer; do
    [ -f "$units/$unit" ] || fail "$units/$unit missing"
  done
  grep -qx "ExecStart=$binary -q -C %f" "$units/kiv@.service" ||
    fail "kiv@.service does not start $binary"
  grep -qx "Persistent=true" "$units/kiv@.timer" || fail "kiv@.timer does not catch up"
  if ! command -v systemd-analyze >/dev/null; then
    echo "install_test: systemd-analyze is not installed; the units are not verified"
    return
  fi
  rm -rf "$work/units"
  mkdir "$work/units"
  sed "s|^ExecStart=$binary |ExecStart=$prefix/bin/kiv |" "$units/kiv@.service" >"$work/units/kiv@.service"
  cp "$units/kiv@.timer" "$work/units/"
  systemd-analyze --man=no verify "$work/units/kiv@srv-bbs.service" "$work/units/kiv@srv-bbs.timer" ||
    fail "systemd-analyze refuses the units below $prefix"
}

# unpack DEB: the package's files below $work/root-<name>, checked.
unpack() {
  local deb=$1 root
  root=$work/root-$(basename "$deb" .deb)
  dpkg-deb -x "$deb" "$root"
  echo "$root"
}

cmake --install "$build" --prefix "$work/prefix" >/dev/null
# What only Debian's tools read stays in the package.
[ ! -e "$work/prefix/share/lintian" ] || fail "an install into a prefix holds lintian's overrides"
check_tree "$work/prefix" "$runner" no
check_units "$work/prefix" "$work/prefix/bin/kiv"

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null)
deb=$(ls "$work"/package/*.deb)
arch=$(dpkg-deb -f "$deb" Architecture)
[ "$(basename "$deb")" = "kiv_${version}_$arch.deb" ] || fail "package named $(basename "$deb")"
check_tree "$(unpack "$deb")/usr" "$runner" yes
check_units "$work/root-$(basename "$deb" .deb)/usr" /usr/bin/kiv
cp "$work/bulletin" "$work/reference"

# lint DEB: lintian's errors fail the test; warnings and notes are shown.
lint() {
  if ! command -v lintian >/dev/null; then
    echo "install_test: lintian is not installed; $(basename "$1") is not checked"
    return
  fi
  local status=0
  lintian --fail-on error --display-info "$1" >"$work/lintian" 2>&1 || status=$?
  grep -v "^running with root privileges" "$work/lintian" || true
  [ "$status" = 0 ] || fail "lintian found errors in $(basename "$1")"
}

# contents DEB: the package's files, one path a line, sorted.
contents() { dpkg-deb -c "$1" | awk '{print $6}' | sed 's|^\./||; s|/$||' | grep -v '^$' | sort; }

lint "$deb"
# The package holds what it must: each program and its manual page, the
# units, the documents; and nothing of its own control files among them.
contents "$deb" >"$work/contents"
for must in $(for p in $programs; do echo "usr/bin/$p usr/share/man/man1/$p.1.gz"; done) \
  usr/lib/systemd/system/kiv@.service usr/lib/systemd/system/kiv@.timer \
  usr/share/doc/kiv/copyright usr/share/doc/kiv/changelog.gz usr/share/lintian/overrides/kiv; do
  grep -qx "$must" "$work/contents" || fail "$(basename "$deb") lacks $must"
done
if grep -qxE 'control|md5sums|conffiles|postinst|prerm|postrm|preinst' "$work/contents"; then
  fail "$(basename "$deb") holds control files among its data"
fi
echo "install_test: installed tree and package $(basename "$deb") both run"

for other in "$@"; do
  case $(dpkg-deb -f "$other" Architecture) in
    amd64) run="" ;;
    arm64) run=qemu-aarch64 ;;
    armhf) run=qemu-arm ;;
    *) fail "$other: no runner known for its architecture" ;;
  esac
  [ "$(uname -m)" = x86_64 ] || fail "foreign packages are checked from an x86-64 machine"
  lint "$other"
  contents "$other" | cmp -s - "$work/contents" ||
    fail "$(basename "$other") holds other files than $(basename "$deb"): $(contents "$other" | diff - "$work/contents" | head -5)"
  check_tree "$(unpack "$other")/usr" "$run" yes
  check_units "$work/root-$(basename "$other" .deb)/usr" /usr/bin/kiv
  cmp -s "$work/bulletin" "$work/reference" ||
    fail "$(basename "$other") writes another bulletin than $(basename "$deb")"
  echo "install_test: $(basename "$other") writes the same bulletin as $(basename "$deb")"
done
