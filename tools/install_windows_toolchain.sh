#!/usr/bin/env bash
# Installs what the Windows build needs from Debian's packages where the
# machine lacks it (run as root): mingw-w64 with the posix thread model, Wine
# to run the Windows programs and their tests, GoogleTest's sources to build
# them for Windows, groff for the manual as text, and unzip to compare two
# zips.
set -euo pipefail
have() {
  command -v x86_64-w64-mingw32-g++-posix >/dev/null && { command -v wine64 || command -v wine; } >/dev/null &&
    [ -f /usr/src/googletest/googletest/CMakeLists.txt ] && command -v groff >/dev/null &&
    command -v flock >/dev/null && command -v zipinfo >/dev/null
}
have && exit 0
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq g++-mingw-w64-x86-64-posix wine wine64 googletest \
  groff-base util-linux unzip >/dev/null
have
