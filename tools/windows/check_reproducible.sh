#!/bin/sh
# Builds the Windows zip twice, into two fresh folders of different names and at different
# times, from one tree, and compares the two: the zip, and the program in it, must be the same
# bytes. Takes the MinGW libraries and the native build from an existing Windows build.
# Usage: check_reproducible.sh SOURCE WINDOWS_BUILD
set -eu
source=$1
windows_build=$2
cached() {
  sed -n "s/^$1:[A-Z]*=//p" "$windows_build/CMakeCache.txt"
}
prefix=$(cached GH_MINGW_PREFIX)
native=$(cached GH_NATIVE_BUILD)
if [ -z "$prefix" ] || [ -z "$native" ]; then
  echo "no Windows build in $windows_build (make windows)" >&2
  exit 1
fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/glimmerhunter-reproducible.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
jobs=$(nproc 2>/dev/null || echo 2)
for build in first second-build; do
  cmake -S "$source" -B "$scratch/$build" -DCMAKE_TOOLCHAIN_FILE="$source/cmake/MinGW-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DGH_MINGW_PREFIX="$prefix" -DGH_NATIVE_BUILD="$native" \
    >"$scratch/$build.log" 2>&1 &&
    cmake --build "$scratch/$build" --target windows_zip -j"$jobs" >>"$scratch/$build.log" 2>&1 || {
    cat "$scratch/$build.log" >&2
    exit 1
  }
  # The second build starts at least a second later, so that a time stamp would show.
  sleep 1
done
status=0
for zip in "$scratch"/first/*.zip; do
  name=$(basename "$zip")
  package=${name%.zip}
  for file in "$name" "$package/glimmerhunter.exe"; do
    if cmp "$scratch/first/$file" "$scratch/second-build/$file"; then
      echo "same bytes: $file ($(wc -c <"$scratch/first/$file") bytes)"
    else
      echo "differs: $file" >&2
      status=1
    fi
  done
done
exit $status
