#!/usr/bin/env bash
# Builds everything and runs every test.
#
#   ./test.sh [preset] [ctest arguments]
#
# The preset is one of CMakePresets.json's (plain, the default; thread and
# address, the sanitizer builds in their own folders; release-variant, as
# scripts/release-variant.sh uses it; windows and windows-release, through
# scripts/windows.sh). SANITIZE=thread, SANITIZE=address and PRESET=<name>
# name it too. FIRMWARE_IMAGE, FIRMWARE_PRODUCT, FIRMWARE_VERSION and
# FIRMWARE_ID build and test for a firmware release. PLATFORM=windows is the
# preset windows. BUILD_ONLY=1 builds and runs no test; TEST_ONLY=1 runs the
# tests of a build made before (.ci/run tests one build while the next
# compiles).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

# A first argument that is not an option names the preset.
preset="${PRESET:-${SANITIZE:-plain}}"
[ "${PLATFORM:-}" != windows ] || preset="${WINDOWS_PRESET:-windows}"
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
    preset="$1"
    shift
fi
case "$preset" in
    windows*) WINDOWS_PRESET="$preset" exec "$here/scripts/windows.sh" "$@" ;;
esac

source "$here/scripts/firmware-args.sh"
cd "$here"
source scripts/install-deps.sh
source scripts/common.sh

# The presets say what each configuration is: the address build is also the
# debug build, where JUCE checks its own rules, and under either sanitizer
# the real-time pacing run (docs/testing.md) is left out, as it would
# measure the sanitizer.
if [ "${TEST_ONLY:-}" != 1 ]; then
    configure_preset "$preset" "${firmware_args[@]}" > /dev/null
    cmake --build --preset "$preset" -j"$(nproc)"
fi
[ "${BUILD_ONLY:-}" != 1 ] || exit 0

# Each test's outcome and time also go to a JUnit file in the build folder,
# test-results.xml, for CI and for scripts/load-check.sh.
scripts/with-display.sh ctest --preset "$preset" -j"$(test_jobs)" --output-junit test-results.xml "$@"
