#!/usr/bin/env bash
# Installs from Debian's packages what the cross builds and the package check
# need beyond a compiler, CMake and GoogleTest (run as root): the arm64 and
# armhf cross toolchains, qemu-user to run their programs and tests,
# GoogleTest's sources to build it for them, and lintian. Installs only what
# is missing, so it costs nothing on a machine that has it all.
set -euo pipefail
exec "$(dirname "$0")/install_missing_packages.sh" install_build_deps \
  crossbuild-essential-arm64 libc6-dev-arm64-cross crossbuild-essential-armhf libc6-dev-armhf-cross \
  qemu-user googletest lintian
