#!/usr/bin/env bash
# Installs from Debian's packages what the cross builds and the package check
# need beyond a compiler, CMake and GoogleTest (run as root): the arm64 and
# armhf cross toolchains, qemu-user to run their programs and tests,
# GoogleTest's sources to build it for them, and lintian. Installs only what
# is missing, so it costs nothing on a machine that has it all.
set -euo pipefail
packages=(crossbuild-essential-arm64 libc6-dev-arm64-cross crossbuild-essential-armhf libc6-dev-armhf-cross
  qemu-user googletest lintian)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "install_build_deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
