#!/usr/bin/env bash
# Runs the whole suite several times in a row while the machine is kept busy,
# and reports every test that failed at least once: a suite that passes here
# does not wait on luck. Too slow for CI; run it after changing a wait.
#
#   tools/load-check.sh [runs] [build folder]     (defaults: 5, build)
#
# The build folder must be built already (./test.sh, or SANITIZE=thread ./test.sh
# for build-thread). stress-ng keeps both cores busy the whole time.
set -euo pipefail
cd "$(dirname "$0")/.."

runs="${1:-5}"
build="${2:-build}"

tools/need-packages.sh stress-ng

export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tools/lsan.supp print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1 halt_on_error=1}"

# The real-time check measures the machine's timing; under load it would
# measure the load.
exclude=(-LE realtime)

log="$(mktemp -d)"
stress-ng --cpu "$(nproc)" --timeout 0 --quiet &
stress=$!
trap 'kill $stress 2> /dev/null || true' EXIT

for run in $(seq 1 "$runs"); do
    start=$(date +%s)
    if tools/with-display.sh ctest --test-dir "$build" -j"$(nproc)" --output-junit "$log/run-$run.xml" "${exclude[@]}" > "$log/run-$run.txt" 2>&1; then
        result=passed
    else
        result=FAILED
    fi
    echo "run $run of $runs under load: $result in $(( $(date +%s) - start )) s ($(grep -E 'tests passed' "$log/run-$run.txt" || true))"
done

# ctest's JUnit file marks each test that did not pass (failed, timed out,
# crashed) with status="fail".
failures=$(grep -ho '<testcase name="[^"]*"[^>]*status="fail"' "$log"/run-*.xml | sed -E 's/^<testcase name="([^"]*)".*/\1/' | sort | uniq -c || true)
if [ -n "$failures" ]; then
    echo "tests that failed at least once (count, name):"
    echo "$failures"
    echo "logs: $log"
    exit 1
fi
echo "no test failed in $runs runs; logs: $log"
