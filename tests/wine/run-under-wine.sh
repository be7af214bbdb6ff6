#!/bin/sh
# Runs a Windows program under Debian's Wine (wine64) in a Wine prefix of its own: a copy
# (cp -a) of the build's template prefix in a scratch folder, with the run's HOME, TMPDIR and
# XDG folders in there too, so that nothing Wine or the program writes lands outside it.
# The template is made once per build (the Windows build's wine_template target); its user
# folders (Desktop, Documents, Pictures, ...) are real folders inside the prefix, never links
# to a home. Wine's own messages are kept out: WINEDEBUG=-all, and winemenubuilder (which
# writes menus and file types into the home) is off.
#
# Usage:
#   run-under-wine.sh --make-template TEMPLATE
#       makes the template prefix, its messages in TEMPLATE.log
#   run-under-wine.sh TEMPLATE PROGRAM [ARGUMENT...]
#       runs the program in a scratch folder of its own, waits for its Wine processes and
#       removes the folder; exits with the program's status
#   run-under-wine.sh --in FOLDER TEMPLATE PROGRAM [ARGUMENT...]
#       runs it in FOLDER (the caller's scratch folder; the prefix is FOLDER/prefix, copied
#       from the template when missing); the program takes this process's place, so its
#       process id is this one's
#   run-under-wine.sh --in FOLDER TEMPLATE --wait
#       copies the template when FOLDER has no prefix yet, then waits until the Wine
#       processes of FOLDER's prefix are gone
set -eu
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64

# The environment of a run in folder $1: everything a Wine run writes stays inside it.
enter() {
  mkdir -p "$1/home" "$1/tmp" "$1/run"
  chmod 700 "$1/run"
  export WINEPREFIX="$1/prefix" HOME="$1/home" TMPDIR="$1/tmp" XDG_RUNTIME_DIR="$1/run" \
    WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME
}

copy_template() {
  if [ ! -f "$1/.made" ]; then
    echo "run-under-wine.sh: no template Wine prefix in $1 (make windows makes it)" >&2
    exit 2
  fi
  [ -d "$2/prefix" ] || cp -a "$1" "$2/prefix"
}

case "${1:-}" in
--make-template)
  template=$2
  work="$template.making"
  rm -rf "$work" "$template"
  enter "$work"
  "$wine" wineboot --init >"$template.log" 2>&1
  "$wineserver" -w
  # Wine links the user folders to the home's (or to the home itself); each becomes a real,
  # empty folder of the prefix.
  find "$WINEPREFIX/drive_c/users" -type l | while IFS= read -r link; do
    rm "$link"
    mkdir "$link"
  done
  touch "$WINEPREFIX/.made"
  mv "$WINEPREFIX" "$template"
  rm -rf "$work"
  ;;
--in)
  folder=$2
  template=$3
  shift 3
  enter "$folder"
  copy_template "$template" "$folder"
  if [ "${1:-}" = --wait ]; then
    exec "$wineserver" -w
  fi
  exec "$wine" "$@"
  ;;
*)
  template=$1
  shift
  folder=$(mktemp -d "${TMPDIR:-/tmp}/gh-wine-XXXXXX")
  trap 'rm -rf "$folder"' EXIT
  enter "$folder"
  # Ended early (a test's time limit): its Wine processes go with it.
  trap '"$wineserver" -k; exit 143' INT TERM
  copy_template "$template" "$folder"
  status=0
  "$wine" "$@" || status=$?
  "$wineserver" -w
  exit "$status"
  ;;
esac
