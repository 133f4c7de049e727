#!/usr/bin/env bash
# Writes THIRD-PARTY-NOTICES.txt for the Windows zips: what the .exe files
# link statically, and the font compiled into them, each with its licence as
# Debian's own copyright file for it says, unchanged
# (/usr/share/doc/<package>/copyright on this machine; for libpng and libjpeg,
# whose Windows builds come from Debian's source packages in <deps folder>/src,
# the source package's debian/copyright when the binary package is not
# installed). Debian's file for the font lacks the part of its licence for the
# glyphs it took from the Arev fonts: the font's own licence text follows it.
#
#   scripts/windows-notices.sh <output file> <deps folder>
set -euo pipefail

output="$1"
deps="$2"
tree="$(cd "$(dirname "$0")/.." && pwd)"

# title|Debian packages that can hold it (names change between releases)|source package folder (a glob)|licence in short|file of this tree to add after the copyright file
libraries=(
    "JUCE (juce_core, juce_events, juce_data_structures, juce_graphics, juce_gui_basics, juce_audio_basics, juce_audio_devices)|juce-modules-source||GPL-3.0 as used here: the program is GPL-3.0-or-later, and the GPL's text is in LICENSE.txt. juce_core, juce_events, juce_audio_basics and juce_audio_devices are also under the ISC licence."
    "libpng|libpng16-16 libpng16-16t64|libpng1.6-*|the libpng licence (PNG Reference Library License version 2)"
    "libjpeg-turbo|libjpeg62-turbo|libjpeg-turbo-*|the IJG licence, the BSD 3-clause licence and the zlib licence"
    "zlib|libz-mingw-w64||the zlib licence"
    "MinGW-w64 runtime (the Windows start-up code, CRT and API import libraries)|mingw-w64-x86-64-dev||the licences below, chiefly the MinGW-w64 runtime licence (MIT-style), the ZPL 2.1 and public domain"
    "libstdc++ and libgcc (the GCC runtime libraries, MinGW-w64 build)|gcc-mingw-w64-base||GPL-3.0 with the GCC Runtime Library Exception, version 3.1, which allows them to be linked into programs under any licence"
    "DejaVu Sans (the font of the windows' text: DejaVuSans.ttf, compiled in unchanged)|fonts-dejavu-core||the Bitstream Vera Fonts licence, DejaVu's changes in the public domain, and the Arev Fonts licence for the glyphs taken from the Arev fonts|packaging/dejavu-fonts-licence.txt"
)

copyright_of()
{
    local packages="$1" source="$2" package file
    for package in $packages; do
        file="/usr/share/doc/$package/copyright"
        [ -f "$file" ] && { echo "$file"; return 0; }
    done
    if [ -n "$source" ]; then
        for file in "$deps"/src/$source/debian/copyright; do
            [ -f "$file" ] && { echo "$file"; return 0; }
        done
    fi
    return 1
}

version_of()
{
    local name
    name="$(basename "$(dirname "$1")")"
    dpkg-query -W -f='${Version}' "$name" 2> /dev/null || echo "source package $name"
}

{
    echo "Third-party software in FirmwareUpdater.exe and FirmwareUpdaterDemo.exe"
    echo "========================================================================="
    echo
    echo "Both programs are linked statically with the libraries listed here, and"
    echo "carry the font listed last; no DLL or font file is shipped beside them."
    echo "Each section names a library or font, its licence in short, and then"
    echo "reproduces, unchanged, the copyright file of the Debian package it was"
    echo "built from, which carries the full licence texts (where such a file"
    echo "refers to /usr/share/common-licenses/GPL-3, that text is LICENSE.txt"
    echo "beside this file)."
    echo
    number=0
    for entry in "${libraries[@]}"; do
        IFS='|' read -r title package source licence extra <<< "$entry"
        number=$((number + 1))
        echo "  $number. $title"
        echo "     Licence: $licence"
    done
    number=0
    for entry in "${libraries[@]}"; do
        IFS='|' read -r title package source licence extra <<< "$entry"
        number=$((number + 1))
        file="$(copyright_of "$package" "$source")" \
            || { echo "windows-notices: no copyright file for $title (Debian package $package)" >&2; exit 1; }
        echo
        echo
        echo "========================================================================="
        echo "$number. $title"
        echo "Debian package: $(basename "$(dirname "$file")") $(version_of "$file")"
        echo "Licence: $licence"
        echo "========================================================================="
        echo
        cat "$file"
        if [ -n "$extra" ]; then
            echo
            echo "------------------------------------------------------------------------"
            echo "The licence text as the software itself carries it, which the copyright"
            echo "file above gives only in part:"
            echo
            cat "$tree/$extra"
        fi
    done
} > "$output"
