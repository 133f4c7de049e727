#!/usr/bin/env bash
# Builds everything and runs every test. SANITIZE=thread or SANITIZE=address
# builds the same into its own folder with that sanitizer; PRESET names any
# other configuration of CMakePresets.json that has tests (release-variant,
# as scripts/release-variant.sh uses it). FIRMWARE_IMAGE, FIRMWARE_PRODUCT,
# FIRMWARE_VERSION and FIRMWARE_ID build and test for a firmware release.
# Arguments go to ctest. PLATFORM=windows builds for Windows and runs the
# tests under Wine instead (scripts/windows.sh). BUILD_ONLY=1 builds and runs
# no test.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

[ "${PLATFORM:-}" != windows ] || exec "$here/scripts/windows.sh" "$@"

source "$here/scripts/firmware-args.sh"
cd "$here"
source scripts/install-deps.sh
source scripts/common.sh

# The presets say what each configuration is: the address build is also the
# debug build, where JUCE checks its own rules, and under either sanitizer
# the real-time pacing run (docs/testing.md) is left out, as it would
# measure the sanitizer.
preset="${PRESET:-${SANITIZE:-plain}}"
configure_preset "$preset" "${firmware_args[@]}" > /dev/null
cmake --build --preset "$preset" -j"$(nproc)"
[ "${BUILD_ONLY:-}" != 1 ] || exit 0

# Each test's outcome and time also go to a JUnit file in the build folder,
# test-results.xml, for CI and for scripts/load-check.sh.
scripts/with-display.sh ctest --preset "$preset" -j"$(test_jobs)" --output-junit test-results.xml "$@"
