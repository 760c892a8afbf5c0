#!/usr/bin/env bash
# Runs a Windows program under Wine without a display, in the Wine prefix
# named by KIV_WINEPREFIX (made on first use), with Wine's own messages off.
# Usage: KIV_WINEPREFIX=DIR wine_run.sh PROGRAM.exe [ARGUMENTS...]
set -euo pipefail
prefix=${KIV_WINEPREFIX:?KIV_WINEPREFIX names the Wine prefix}
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
wine=$(command -v wine64 || command -v wine)
if [ ! -f "$prefix/.ready" ]; then
  mkdir -p "$prefix"
  # Tests start in parallel; the first of them makes the prefix.
  (
    flock 9
    if [ ! -f "$prefix/.ready" ]; then
      "$wine" wineboot --init >/dev/null 2>&1
      # The prefix is whole only once its server has written it and ended.
      wineserver -w 2>/dev/null || true
      touch "$prefix/.ready"
    fi
  ) 9>"$prefix.lock"
fi
exec "$wine" "$@"
