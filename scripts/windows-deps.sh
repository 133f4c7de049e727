#!/usr/bin/env bash
# Builds the libraries that Debian's JUCE takes from the system and that Debian
# does not package for MinGW: libpng and libjpeg, static, from Debian's own
# source packages, with the project's MinGW toolchain. zlib comes packaged
# (libz-mingw-w64-dev).
#
#   scripts/windows-deps.sh <folder>
#
# Everything goes under <folder>: apt's own lists and the sources (an apt
# configuration of this script's own; the system's is left as it is), the
# builds, and the install prefix <folder>/prefix. A prefix that is complete is
# kept, so a second run costs nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

deps="$(mkdir -p "$1" && cd "$1" && pwd)"
prefix="$deps/prefix"
stamp="$prefix/.complete"
[ -f "$stamp" ] && exit 0

toolchain="$PWD/cmake/toolchains/mingw-w64-x86_64.cmake"
rm -rf "$prefix" "$deps/src" "$deps/work"
mkdir -p "$deps/apt/lists/partial" "$deps/apt/cache/archives/partial" "$deps/apt/parts" "$deps/src" "$deps/work"

# A deb-src entry for the release this machine runs, in apt options of our own.
. /etc/os-release
cat > "$deps/apt/sources.list" << SOURCES
deb-src http://deb.debian.org/debian ${VERSION_CODENAME} main
deb-src http://deb.debian.org/debian-security ${VERSION_CODENAME}-security main
deb-src http://deb.debian.org/debian ${VERSION_CODENAME}-updates main
SOURCES
apt=(apt-get -q
     -o Dir::Etc::SourceList="$deps/apt/sources.list"
     -o Dir::Etc::SourceParts="$deps/apt/parts"
     -o Dir::State::Lists="$deps/apt/lists"
     -o Dir::Cache="$deps/apt/cache"
     -o APT::Sandbox::User=root)
"${apt[@]}" update > "$deps/apt/update.log"
for package in libpng1.6 libjpeg-turbo; do
    # The newest source first (security updates included); when the mirror does
    # not serve that one, the release's own, said out loud.
    if ! (cd "$deps/src" && "${apt[@]}" source "$package" >> "$deps/apt/source.log" 2>&1); then
        echo "windows-deps: the newest source of $package could not be fetched; building ${VERSION_CODENAME}'s own (see $deps/apt/source.log)" >&2
        (cd "$deps/src" && "${apt[@]}" source "$package/${VERSION_CODENAME}" >> "$deps/apt/source.log" 2>&1)
    fi
done

cross=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
       -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_POSITION_INDEPENDENT_CODE=OFF)

jpeg_src="$(find "$deps/src" -maxdepth 1 -type d -name 'libjpeg-turbo-*' | head -1)"
cmake -S "$jpeg_src" -B "$deps/work/jpeg" "${cross[@]}" \
      -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF \
      -DWITH_JPEG8=OFF > "$deps/work/jpeg.log"
cmake --build "$deps/work/jpeg" --target jpeg-static -j"$(nproc)" >> "$deps/work/jpeg.log"
mkdir -p "$prefix/include" "$prefix/lib"
cp "$deps/work/jpeg/libjpeg.a" "$prefix/lib/"
cp "$jpeg_src"/jpeglib.h "$jpeg_src"/jmorecfg.h "$jpeg_src"/jerror.h "$deps/work/jpeg/jconfig.h" "$prefix/include/"
# JUCE's loader includes jpeglib.h with JPEG_INTERNALS, which reads jpegint.h.
cp "$jpeg_src"/jpegint.h "$prefix/include/"
# libjpeg's Windows jconfig.h leaves `boolean` to <rpcndr.h> once that is
# included; JUCE includes jpeglib.h inside a namespace, where it must exist.
sed -i -e "s|^#ifndef __RPCNDR_H__ .*|#if 1 /* boolean always: JUCE reads jpeglib.h inside a namespace */|" "$prefix/include/jconfig.h"
grep -q "boolean always" "$prefix/include/jconfig.h" || { echo "windows-deps: jconfig.h has changed; see the boolean typedef" >&2; exit 1; }

png_src="$(find "$deps/src" -maxdepth 1 -type d -name 'libpng1.6-*' | head -1)"
cmake -S "$png_src" -B "$deps/work/png" "${cross[@]}" \
      -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
      -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include \
      -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a > "$deps/work/png.log"
cmake --build "$deps/work/png" -j"$(nproc)" >> "$deps/work/png.log"
cmake --install "$deps/work/png" >> "$deps/work/png.log"

touch "$stamp"
echo "libpng and libjpeg for Windows: $prefix"
