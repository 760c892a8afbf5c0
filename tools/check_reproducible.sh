#!/usr/bin/env bash
# Proves the packages in dist/ reproducible: makes each named preset's package
# again from a second clone of this commit, at another path and a later time,
# in another time zone and locale and under another umask, building the
# programs alone (no tests), and compares it byte for byte with the one in
# dist/. On a difference it names what differs: of a Debian package each ar
# member, each file's metadata (mode, owner, size, time) and each file's
# bytes; of a zip each member's metadata and bytes. It also checks
# dist/SHA256SUMS against the packages there.
# Usage: tools/check_reproducible.sh PRESET...   (default, arm64, armhf, windows)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
fail() { echo "check_reproducible: $*" >&2; exit 1; }
[ $# -gt 0 ] || fail "usage: $0 PRESET...   (default, arm64, armhf, windows)"
commit=$(git -C "$root" rev-parse HEAD)
[ -z "$(git -C "$root" status --porcelain --untracked-files=no)" ] ||
  fail "the work tree has uncommitted changes: its packages are not those of $commit"
(cd "$root/dist" && sha256sum --quiet -c SHA256SUMS) || fail "dist/SHA256SUMS does not match the packages"

work=$(mktemp -d "${TMPDIR:-/tmp}/kiv-reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT
second=$work/second/clone-of-kiv
git clone -q --no-checkout "$root" "$second"
git -C "$second" fetch -q "$root" HEAD  # a detached HEAD too
git -C "$second" checkout -q --detach "$commit"

# unpack_deb DEB DIR: its ar members in DIR/ar, its files in DIR/files, and
# the metadata of every member in DIR/listing.
unpack_deb() {
  local deb=$1 dir=$2 member
  mkdir -p "$dir/ar"
  (cd "$dir/ar" && ar x "$deb")
  ar tv "$deb" | sed 's/^/ar member: /' >"$dir/listing"
  for member in "$dir"/ar/*.tar*; do
    tar -tv --full-time --numeric-owner -f "$member" | sed "s|^|${member##*/}: |" >>"$dir/listing"
  done
  dpkg-deb -R "$deb" "$dir/files"
}

# unpack_zip ZIP DIR: its members in DIR/files, their metadata in DIR/listing.
unpack_zip() {
  local zip=$1 dir=$2
  zipinfo -l -T "$zip" | sed '1,2d;$d' >"$dir/listing"
  unzip -q "$zip" -d "$dir/files"
}

# compare FIRST SECOND: nothing when they are the same bytes; otherwise what
# differs, and a failure.
compare() {
  local first=$1 again=$2 name=${1##*/} a=$work/first b=$work/again member
  cmp -s "$first" "$again" && { echo "check_reproducible: $name is the same, byte for byte"; return; }
  echo "check_reproducible: $name differs when made again from a second clone:" >&2
  rm -rf "$a" "$b"
  mkdir -p "$a" "$b"
  case $name in
    *.deb)
      unpack_deb "$first" "$a"
      unpack_deb "$again" "$b"
      for member in "$a"/ar/*; do
        cmp -s "$member" "$b/ar/${member##*/}" || echo "  ar member ${member##*/} differs" >&2
      done ;;
    *.zip)
      unpack_zip "$first" "$a"
      unpack_zip "$again" "$b" ;;
  esac
  diff "$a/listing" "$b/listing" | sed -n 's/^</  first:/p; s/^>/  again:/p' >&2 || true
  diff -rq --no-dereference "$a/files" "$b/files" |
    sed "s|$a/files/||g; s|$b/files/||g; s/^Files \(.*\) and .* differ$/\1: its bytes differ/; s/^/  /" >&2 || true
  return 1
}

status=0
for preset in "$@"; do
  case $preset in
    default | arm64 | armhf | windows) ;;
    *) fail "no package preset $preset" ;;
  esac
  log=$work/$preset.log
  echo "check_reproducible: making the $preset package again in $second"
  # Another zone, locale and umask than the first build's; later, elsewhere.
  if ! (cd "$second" && umask 027 && export TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 &&
    cmake --preset "$preset" -DBUILD_TESTING=OFF && cmake --build --preset "$preset" &&
    cpack --preset "$preset") >"$log" 2>&1; then
    tail -20 "$log" >&2
    fail "the $preset package could not be made again"
  fi
  made=0
  for again in "$second/dist/$preset"/*.deb "$second/dist/$preset"/*.zip; do
    [ -f "$again" ] || continue
    made=$((made + 1))
    first=$root/dist/$preset/${again##*/}
    [ -f "$first" ] || fail "dist/$preset/${again##*/} is missing: make the $preset package first"
    compare "$first" "$again" || status=1
  done
  [ "$made" -gt 0 ] || fail "the $preset preset made no package in $second/dist/$preset"
done
[ "$status" = 0 ] || fail "the packages are not reproducible"
