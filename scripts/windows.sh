#!/usr/bin/env bash
# The Windows build: the program, the demo and the test programs cross-compiled
# for 64-bit Windows with MinGW-w64 into build-windows/, and run under Wine on
# a private display.
#
#   scripts/windows.sh [ctest arguments]   builds and runs the tests (ctest --preset):
#                                        the test programs, the demo's unattended
#                                        update and the single-instance check
#   scripts/windows.sh zip                 builds the program and the demo and packs
#                                        build-windows/FirmwareUpdater-<version>-fw<firmware>-windows-x64.zip
#                                        (for pedal owners), FirmwareUpdaterDemo-...-windows-x64.zip
#                                        (the demo) and SHA256SUMS for both
#                                        (-fw<firmware>-placeholder- for a placeholder image)
#
# FIRMWARE_* build for a firmware release, as for ./test.sh; WINDOWS_PRESET
# names another Windows configuration of CMakePresets.json (windows-release:
# the release variant's image, in build-windows-release/).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"

source "$here/scripts/firmware-args.sh"
cd "$here"
source scripts/install-deps.sh
source scripts/common.sh
# dpkg-dev unpacks the library sources that scripts/windows-deps.sh fetches;
# rsvg-convert and icotool make the programs' icon.
scripts/need-packages.sh g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 zip dpkg-dev \
    librsvg2-bin icoutils

# The libraries the build needs for Windows and Debian does not package for
# it, where the preset looks for them.
preset="${WINDOWS_PRESET:-windows}"
deps_prefix="$(preset_value "$preset" WINDOWS_DEPS_PREFIX)"
[ -n "$deps_prefix" ] || { echo "windows: the preset $preset names no WINDOWS_DEPS_PREFIX" >&2; exit 1; }
scripts/windows-deps.sh "$(dirname "$deps_prefix")"

# Wine runs in the build's own prefix, <build>/wine, with its settings in the
# toolchain's emulator (cmake/toolchains/mingw-w64-x86_64.cmake). The cross
# toolchain limits package search to the Windows root; JUCE's CMake files are
# the host's.
juce_config="$(dpkg -L juce-modules-source | grep '/JUCEConfig.cmake$' | head -1)"
build="$(configure_preset "$preset" -DJUCE_DIR="$(dirname "$juce_config")" "${firmware_args[@]}")"

cached()
{
    sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"
}

if [ "${1:-}" = zip ]; then
    cmake --build --preset "$preset" -j"$(nproc)" --target FirmwareUpdater FirmwareUpdaterDemo FirmwareUpdaterReleaseManifest

    # A placeholder build says so in the zips' names. The name follows the
    # configure step's verdict; the program's own, compiled in by the
    # embedder, must agree with it.
    kind=
    [ "$(cached FIRMWARE_IS_PLACEHOLDER)" != yes ] || kind=-placeholder
    embedded="$build/generated/firmware/EmbeddedImage.cpp"
    program_kind=
    if grep -q 'const bool isPlaceholder = true;' "$embedded"; then
        program_kind=-placeholder
    elif ! grep -q 'const bool isPlaceholder = false;' "$embedded"; then
        echo "windows: cannot tell from $embedded whether the program carries a placeholder image" >&2
        exit 1
    fi
    [ "$program_kind" = "$kind" ] \
        || { echo "windows: the configure step and the program disagree on whether the image is a placeholder" >&2; exit 1; }
    suffix="$(cached CMAKE_PROJECT_VERSION)-fw$(cached FIRMWARE_VERSION)$kind-windows-x64"
    program_name="FirmwareUpdater-$suffix"
    demo_name="FirmwareUpdaterDemo-$suffix"

    rm -rf "$build/zip" "$build"/FirmwareUpdater-*-windows-x64.zip "$build"/FirmwareUpdaterDemo-*-windows-x64.zip "$build/SHA256SUMS"
    mkdir -p "$build/zip/$program_name" "$build/zip/$demo_name"
    scripts/windows-notices.sh "$build/zip/THIRD-PARTY-NOTICES.txt" "$build/deps"

    # Text with Windows line ends, under names that open on a double click.
    crlf() { sed 's/\r$//; s/$/\r/' "$1" > "$2"; }

    # stage <folder> <program> <readme>: the program, its README.txt and what
    # both zips carry.
    stage()
    {
        local stage="$build/zip/$1" program="$2" resources
        x86_64-w64-mingw32-strip -o "$stage/$program.exe" "$build/bin/$program.exe"
        # Explorer shows the icon and the version; both must survive the strip.
        resources="$(wrestool -l "$stage/$program.exe")"
        grep -q "type=group_icon" <<< "$resources" && grep -q "type=version" <<< "$resources" \
            || { echo "windows: $program.exe lacks its icon or its version information" >&2; exit 1; }
        crlf "$3" "$stage/README.txt"
        crlf LICENSE "$stage/LICENSE.txt"
        crlf "$build/zip/THIRD-PARTY-NOTICES.txt" "$stage/THIRD-PARTY-NOTICES.txt"
        crlf "$build/release-manifest.txt" "$stage/release-manifest.txt"
    }
    stage "$program_name" FirmwareUpdater packaging/windows/README.txt
    stage "$demo_name" FirmwareUpdaterDemo packaging/windows/README-demo.txt

    for name in "$program_name" "$demo_name"; do
        (cd "$build/zip" && zip -q -X -r "../$name.zip" "$name")
    done
    (cd "$build" && sha256sum "$program_name.zip" "$demo_name.zip" > SHA256SUMS)

    # Check what was made, from the zips themselves.
    failed=0
    problem() { echo "windows: $*" >&2; failed=1; }
    for name in "$program_name" "$demo_name"; do
        echo "== $name.zip"
        unzip -l "$build/$name.zip"
    done

    expected_files()
    {
        printf '%s\n' "$1/$2.exe" "$1/README.txt" "$1/LICENSE.txt" "$1/THIRD-PARTY-NOTICES.txt" "$1/release-manifest.txt" | sort
    }
    zip_files() { unzip -Z1 "$build/$1.zip" | grep -v '/$' | sort; }
    [ "$(zip_files "$program_name")" = "$(expected_files "$program_name" FirmwareUpdater)" ] \
        || problem "$program_name.zip does not hold exactly FirmwareUpdater.exe, README.txt, LICENSE.txt, THIRD-PARTY-NOTICES.txt and release-manifest.txt"
    [ "$(zip_files "$demo_name")" = "$(expected_files "$demo_name" FirmwareUpdaterDemo)" ] \
        || problem "$demo_name.zip does not hold exactly FirmwareUpdaterDemo.exe and its texts"

    unpacked="$build/zip/unpacked"
    mkdir -p "$unpacked"
    for name in "$program_name" "$demo_name"; do
        unzip -q -o "$build/$name.zip" -d "$unpacked"
        for text in README.txt LICENSE.txt THIRD-PARTY-NOTICES.txt release-manifest.txt; do
            file="$unpacked/$name/$text"
            # Every line ends in CR LF: no line without its CR, and no bare CR.
            lines="$(wc -l < "$file")"
            crlf_lines="$(grep -c $'\r$' "$file" || true)"
            [ "$lines" -gt 0 ] && [ "$lines" -eq "$crlf_lines" ] \
                && [ "$(tr -cd '\r' < "$file" | wc -c)" -eq "$lines" ] \
                || problem "$name/$text does not have Windows line ends throughout ($crlf_lines of $lines lines end in CR LF)"
        done
        cmp -s <(tr -d '\r' < "$unpacked/$name/release-manifest.txt") "$build/release-manifest.txt" \
            || problem "$name/release-manifest.txt is not the build's release manifest"
    done
    # README.txt is for Windows users: no shell commands of other systems.
    if grep -n -E '(^|[[:space:]])(\./|sudo |apt(-get)? |sha256sum|cmake |tools/|scripts/)' "$unpacked/$program_name/README.txt"; then
        problem "$program_name/README.txt holds a command that is not for Windows (above)"
    fi
    grep -q 'start /wait FirmwareUpdater.exe --autoupdate' "$unpacked/$program_name/README.txt" \
        || problem "$program_name/README.txt does not show the unattended run"
    grep -qF '%APPDATA%\FirmwareUpdater\logs\' "$unpacked/$program_name/README.txt" \
        || problem "$program_name/README.txt does not say where the log is"
    # The notices cover every library linked statically, and the font compiled in.
    for library in "JUCE" "libpng" "libjpeg-turbo" "zlib" "MinGW-w64 runtime" "libstdc++ and libgcc" "DejaVu Sans"; do
        grep -q "^[0-9]\. $library" "$unpacked/$program_name/THIRD-PARTY-NOTICES.txt" \
            || problem "THIRD-PARTY-NOTICES.txt has no section for $library"
    done
    grep -q "GCC RUNTIME LIBRARY EXCEPTION" "$unpacked/$program_name/THIRD-PARTY-NOTICES.txt" \
        || problem "THIRD-PARTY-NOTICES.txt lacks the text of the GCC Runtime Library Exception"
    build_kind=release
    [ -z "$kind" ] || build_kind=placeholder
    grep -qx "build: $build_kind"$'\r' "$unpacked/$program_name/release-manifest.txt" \
        || problem "release-manifest.txt in the zip does not say build: $build_kind"

    echo "== SHA256SUMS"
    cat "$build/SHA256SUMS"
    (cd "$build" && sha256sum -c SHA256SUMS) || problem "SHA256SUMS does not verify"
    [ "$failed" -eq 0 ] || exit 1
    for name in "$program_name" "$demo_name"; do
        echo "$build/$name.zip: $(stat -c %s "$build/$name.zip") bytes"
    done
    exit 0
fi

cmake --build --preset "$preset" -j"$(nproc)"
# The test programs, the demo's unattended update and the single-instance
# check, on a private display, with one Wine server for the whole run
# (tests/CMakeLists.txt, tests/windows/); each test's outcome and time go to
# <build>/test-results.xml.
exec scripts/with-display.sh ctest --preset "$preset" -j"$(nproc)" --output-junit test-results.xml "$@"
