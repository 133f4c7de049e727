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
#   BUILD_ONLY=1 scripts/windows.sh        builds and runs no test
#   TEST_ONLY=1 scripts/windows.sh         runs the tests of a build made before
#                                        (.ci/run tests it while other parts run)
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
scripts/need-packages.sh g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 dpkg-dev \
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
configure_preset "$preset" -DJUCE_DIR="$(dirname "$juce_config")" "${firmware_args[@]}" >/dev/null

if [ "${1:-}" = zip ]; then
    # The zips, SHA256SUMS and their check (packaging/windows/WindowsZips.cmake).
    # A placeholder build says so in the zips' names, after the configure
    # step's verdict; the release manifest carries the embedder's, its writer
    # stops the build if the two disagree, and the zips' check reads it.
    exec cmake --build --preset "$preset" -j"$(nproc)" --target FirmwareUpdaterZips
fi

[ "${TEST_ONLY:-}" = 1 ] || cmake --build --preset "$preset" -j"$(nproc)"
[ "${BUILD_ONLY:-}" != 1 ] || exit 0
# The test programs, the demo's unattended update and the single-instance
# check, on a private display, with one Wine server for the whole run
# (tests/CMakeLists.txt, tests/windows/); each test's outcome and time go to
# <build>/test-results.xml.
exec scripts/with-display.sh ctest --preset "$preset" -j"$(nproc)" --output-junit test-results.xml "$@"
