#!/usr/bin/env bash
# Runs the whole suite several times in a row while the machine is kept busy,
# as many tests at once as ./test.sh runs, and reports every test that failed
# at least once: a suite that passes here does not wait on luck. Too slow for
# CI; run it after changing a wait.
#
#   scripts/load-check.sh [runs] [preset]     (defaults: 5, plain)
#
# The preset's build must be built already (./test.sh for plain, ./test.sh
# thread for thread). stress-ng keeps both cores busy the whole time.
set -euo pipefail
cd "$(dirname "$0")/.."

runs="${1:-5}"
preset="${2:-plain}"

scripts/need-packages.sh stress-ng

source scripts/common.sh

# The real-time check measures the machine's timing; under load it would
# measure the load.
exclude=(-LE realtime)

log="$(mktemp -d)"
stress-ng --cpu "$(nproc)" --timeout 0 --quiet &
stress=$!
trap 'kill $stress 2> /dev/null || true' EXIT

for run in $(seq 1 "$runs"); do
    start=$(date +%s)
    if scripts/with-display.sh ctest --preset "$preset" -j"$(test_jobs)" --output-junit "$log/run-$run.xml" "${exclude[@]}" > "$log/run-$run.txt" 2>&1; then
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
