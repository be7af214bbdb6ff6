#!/usr/bin/env bash
# Builds the libraries the Windows program links (zlib, libpng, SDL2, libsamplerate) and GoogleTest for
# its tests with Debian's MinGW-w64 cross compiler, from Debian's own source packages of the
# versions installed on this machine. Usage: mingw-libraries.sh DIR
#
# DIR/apt holds a private apt set-up (the deb-src twins of this machine's sources and their
# lists), so the machine's own /etc/apt and /var/lib/apt are only read, never changed.
# DIR/sources receives the unpacked source packages, DIR/prefix the installed libraries.
# A library whose stamp in DIR/prefix names the same version is not built again.
set -euo pipefail

dir=$(mkdir -p "$1" && cd "$1" && pwd)
host=x86_64-w64-mingw32
prefix=$dir/prefix
jobs=${JOBS:-$(nproc)}
toolchain=$(cd "$(dirname "$0")/../.." && pwd)/cmake/MinGW-w64.cmake
apt_options=(-o Dir::Etc::SourceList="$dir/apt/sources.list"
  -o Dir::Etc::SourceParts="$dir/apt/sources.list.d" -o Dir::State::Lists="$dir/apt/lists"
  -o Dir::Cache="$dir/apt/cache" -o Debug::NoLocking=1)
mkdir -p "$prefix/lib/pkgconfig" "$prefix/include" "$prefix/share/licenses" "$dir/sources" \
  "$dir/logs"
# The MinGW-w64 runtime (its POSIX threads) is linked into the program as well.
cp /usr/share/doc/mingw-w64-common/copyright "$prefix/share/licenses/mingw-w64.txt"

# The source package and version behind an installed -dev package.
source_of() {
  dpkg-query -W -f='${source:Package} ${source:Version}' "$1"
}

# Whether a library of this version is built already.
built() {
  [ -f "$prefix/.stamp-$1" ] && [ "$(cat "$prefix/.stamp-$1")" = "$2" ]
}

# The private apt: one deb-src entry for each deb entry of the machine's own sources.
apt_private() {
  local apt=$dir/apt
  if [ ! -f "$apt/updated" ]; then
    rm -rf "$apt"
    mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/cache/archives/partial"
    : >"$apt/sources.list"
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -f "$file" ] && sed -n 's/^deb \(.*\)/deb-src \1/p' "$file" >>"$apt/sources.list"
    done
    for file in /etc/apt/sources.list.d/*.sources; do
      [ -f "$file" ] && sed 's/^Types:.*/Types: deb-src/' "$file" >"$apt/sources.list.d/$(basename "$file")"
    done
    apt_run update >"$dir/logs/apt-update.log" 2>&1 ||
      { cat "$dir/logs/apt-update.log" >&2; return 1; }
    touch "$apt/updated"
  fi
}

apt_run() {
  local sandbox=()
  [ "$(id -u)" -eq 0 ] && sandbox=(-o APT::Sandbox::User=root)
  apt-get -q "${apt_options[@]}" "${sandbox[@]}" "$@"
}

# The versions of a source package that the archive offers, newest first.
offered() {
  apt_private
  apt-cache "${apt_options[@]}" showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -rV | uniq
}

# Unpacks the source package of this version into DIR/sources/NAME-VERSION (once); prints
# the folder. Should the archive no longer carry the version installed here (a security
# update replaced it), the newest one it does carry of the same upstream version is taken,
# and said so.
fetch() {
  local package=$1 version=$2 where=$dir/sources/$1-${2#*:}
  if [ ! -f "$where/.unpacked" ]; then
    apt_private
    local upstream=${version#*:} candidate
    upstream=${upstream%-*}
    for candidate in "$version" $(offered "$package"); do
      case ${candidate#*:} in "$upstream"-*) ;; *) continue ;; esac
      rm -rf "$dir/sources/download" && mkdir -p "$dir/sources/download"
      if (cd "$dir/sources/download" &&
        apt_run source --only-source "$package=$candidate" >"$dir/logs/$package-source.log" 2>&1); then
        [ "$candidate" = "$version" ] ||
          echo "mingw-libraries: $package $version is not in the archive; building $candidate" >&2
        mv "$(find "$dir/sources/download" -mindepth 1 -maxdepth 1 -type d | head -n 1)" "$where"
        echo "$candidate" >"$where/.unpacked"
        break
      fi
    done
    rm -rf "$dir/sources/download"
    [ -f "$where/.unpacked" ] ||
      { echo "mingw-libraries: no source of $package $upstream in the archive" >&2; return 1; }
  fi
  echo "$where"
}

# Configures, builds and installs a CMake project for Windows into the prefix.
cmake_install() {
  local name=$1 source=$2
  shift 2
  local build=$dir/build/$name
  rm -rf "$build"
  {
    cmake -S "$source" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
      -DCMAKE_PREFIX_PATH="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" &&
      cmake --build "$build" -j"$jobs" && cmake --install "$build"
  } >"$dir/logs/$name.log" 2>&1 || { tail -n 40 "$dir/logs/$name.log"; return 1; }
  rm -rf "$build"
}

read -r zlib_package zlib_version <<<"$(source_of zlib1g-dev)"
if ! built zlib "$zlib_version"; then
  echo "mingw-libraries: zlib $zlib_version"
  src=$(fetch "$zlib_package" "$zlib_version")
  # The static library of zlib's own makefile, from its C files alone.
  rm -rf "$dir/build/zlib" && mkdir -p "$dir/build/zlib"
  for file in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast \
    inflate inftrees trees uncompr zutil; do
    $host-gcc -O2 -I"$src" -c "$src/$file.c" -o "$dir/build/zlib/$file.o"
  done 2>"$dir/logs/zlib.log" || { cat "$dir/logs/zlib.log"; exit 1; }
  rm -f "$prefix/lib/libz.a"
  $host-ar rcs "$prefix/lib/libz.a" "$dir"/build/zlib/*.o
  cp "$src/zlib.h" "$src/zconf.h" "$prefix/include/"
  cp "$src/LICENSE" "$prefix/share/licenses/zlib.txt"
  rm -rf "$dir/build/zlib"
  echo "$zlib_version" >"$prefix/.stamp-zlib"
fi

read -r png_package png_version <<<"$(source_of libpng-dev)"
if ! built png "$png_version"; then
  echo "mingw-libraries: libpng $png_version"
  src=$(fetch "$png_package" "$png_version")
  cmake_install png "$src" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
    -DPNG_EXECUTABLES=OFF -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a"
  cp "$src/LICENSE" "$prefix/share/licenses/libpng.txt"
  echo "$png_version" >"$prefix/.stamp-png"
fi

read -r sdl_package sdl_version <<<"$(source_of libsdl2-dev)"
sdl_options=lean-1 # changed when the options below change, to build it again
if ! built sdl2 "$sdl_version $sdl_options"; then
  echo "mingw-libraries: SDL2 $sdl_version"
  src=$(fetch "$sdl_package" "$sdl_version")
  # Only what the game uses: the window's own surface (GDI), audio, events, joysticks and
  # game controllers; no renderers, OpenGL, Vulkan, haptics, sensors or power.
  cmake_install sdl2 "$src" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF \
    -DSDL2_DISABLE_SDL2MAIN=ON -DSDL2_DISABLE_UNINSTALL=ON -DSDL_RENDER=OFF -DSDL_OPENGL=OFF \
    -DSDL_OPENGLES=OFF -DSDL_VULKAN=OFF -DSDL_HAPTIC=OFF -DSDL_SENSOR=OFF -DSDL_POWER=OFF \
    -DSDL_LOCALE=OFF -DSDL_MISC=OFF -DSDL_RENDER_D3D=OFF
  cp "$src/LICENSE.txt" "$prefix/share/licenses/SDL2.txt"
  echo "$sdl_version $sdl_options" >"$prefix/.stamp-sdl2"
fi

read -r samplerate_package samplerate_version <<<"$(source_of libsamplerate0-dev)"
if ! built samplerate "$samplerate_version"; then
  echo "mingw-libraries: libsamplerate $samplerate_version"
  src=$(fetch "$samplerate_package" "$samplerate_version")
  # The library alone: no examples, tests or sndfile/ALSA programs.
  cmake_install samplerate "$src" -DBUILD_TESTING=OFF -DLIBSAMPLERATE_EXAMPLES=OFF \
    -DLIBSAMPLERATE_INSTALL=ON
  cp "$src/COPYING" "$prefix/share/licenses/libsamplerate.txt"
  echo "$samplerate_version" >"$prefix/.stamp-samplerate"
fi

# GoogleTest from Debian's googletest sources (libgtest-dev puts them in /usr/src).
gtest_version=$(dpkg-query -W -f='${Version}' googletest)
if ! built gtest "$gtest_version"; then
  echo "mingw-libraries: GoogleTest $gtest_version"
  cmake_install gtest /usr/src/googletest -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON \
    -Dgtest_disable_pthreads=OFF
  echo "$gtest_version" >"$prefix/.stamp-gtest"
fi
