#!/bin/sh
# Runs a Windows program under Debian's Wine (wine64) in the build's own Wine prefix, with
# Wine's own messages kept out: WINEDEBUG=-all, and the prefix made once beforehand with its
# messages in PREFIX.log. The program takes this process's place, so its process id is this
# one's. Usage: run-under-wine.sh PREFIX PROGRAM [ARGUMENT...]
#        run-under-wine.sh PREFIX --wait   (makes the prefix when it is missing, then waits
#                                           until its Wine processes are gone)
set -eu
prefix=$1
shift
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
mkdir -p "$(dirname "$prefix")"
(
  flock 9
  if [ ! -f "$prefix/.made" ]; then
    "$wine" wineboot --init >"$prefix.log" 2>&1 && "$wineserver" -w && touch "$prefix/.made"
  fi
) 9>"$prefix.lock"
if [ "${1:-}" = --wait ]; then
  exec "$wineserver" -w
fi
exec "$wine" "$@"
