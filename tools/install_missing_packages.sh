#!/usr/bin/env bash
# Installs those of the Debian packages named that the machine lacks (run as
# root), quietly; nothing at all when it has them.
# Usage: tools/install_missing_packages.sh WHO PACKAGE...   (WHO names the caller)
set -euo pipefail
who=$1
shift
missing=()
for p in "$@"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "$who: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
