#!/usr/bin/env bash
# Builds everything and runs every test. SANITIZE=thread or SANITIZE=address
# builds the same into its own folder with that sanitizer. FIRMWARE_IMAGE,
# FIRMWARE_PRODUCT, FIRMWARE_VERSION and FIRMWARE_ID build and test for a
# firmware release; BUILD_DIR names another build folder. Arguments go to ctest.
# PLATFORM=windows builds for Windows and runs the tests under Wine instead
# (tools/windows.sh). BUILD_ONLY=1 builds and runs no test.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

[ "${PLATFORM:-}" != windows ] || exec "$here/tools/windows.sh" "$@"

source "$here/tools/firmware-args.sh"
cd "$here"
source tools/install-deps.sh

sanitize="${SANITIZE:-}"
build="${BUILD_DIR:-build${sanitize:+-$sanitize}}"

# The address build is also the debug build, where JUCE checks its own rules.
build_type=RelWithDebInfo
[ "$sanitize" != address ] || build_type=Debug

cmake -S . -B "$build" -DSANITIZE="$sanitize" -DCMAKE_BUILD_TYPE="$build_type" "${firmware_args[@]}" > /dev/null
cmake --build "$build" -j"$(nproc)"
[ "${BUILD_ONLY:-}" != 1 ] || exit 0

export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tools/lsan.supp print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1 halt_on_error=1}"

# The real-time pacing run (over two minutes) belongs to the plain build; under
# a sanitizer it would measure the sanitizer.
exclude=()
[ -z "$sanitize" ] || exclude=(-LE realtime)

# Each test's outcome and time also go to a JUnit file, for CI and for
# tools/load-check.sh.
tools/with-display.sh ctest --test-dir "$build" --output-on-failure -j"$(nproc)" \
    --output-junit "$(cd "$build" && pwd)/test-results.xml" "${exclude[@]}" "$@"
