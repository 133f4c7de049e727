#!/usr/bin/env bash
# Builds the benchmark and runs it under a display: the program's components
# over the simulated pedal, in real time (about six minutes). Arguments go to
# the benchmark: --quick scales every pause down (seconds, figures not judged),
# --startup-only times the start-up alone (seconds), --json <file> writes the
# figures elsewhere than build-bench/bench-results.json. BUILD_ONLY=1 builds it
# and runs nothing.
set -euo pipefail
cd "$(dirname "$0")"

source scripts/install-deps.sh
source scripts/common.sh

# The plain build's settings with the benchmark added, in a folder of its
# own (the preset bench), so that build/ never keeps the switch.
build="$(configure_preset bench)"
cmake --build --preset bench -j"$(nproc)"
[ "${BUILD_ONLY:-}" != 1 ] || exit 0
exec scripts/with-display.sh "$build/bin/FirmwareUpdaterBench" "$@"
