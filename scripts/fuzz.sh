#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang into build-fuzz/ (the preset
# fuzz) and runs each.
#
#   scripts/fuzz.sh short [target...]   CI: each target for 30 s from its seed corpus
#   scripts/fuzz.sh long  [target...]   each target for an hour, keeping what it finds
#
# FUZZ_SECONDS sets the time per target in either mode; FUZZ_JOBS runs that many fuzzing processes of a target
# side by side on one corpus (default 1). FuzzMidiInput spends most of each
# input waiting for its other thread, so it gains from more jobs than cores.
# The long mode grows its corpus in <build>/corpus/<target>/
# (seeded from fuzz/corpus/<target>/), so a second long run goes on where the
# first stopped. A finding is written to <build>/findings/ and fails the
# script; replay it with
#   build-fuzz/bin/<target> build-fuzz/findings/<file>
# BUILD_ONLY=1 builds the targets and runs none.
set -euo pipefail
cd "$(dirname "$0")/.."

mode="${1:-short}"
shift || true

case "$mode" in
    short) seconds="${FUZZ_SECONDS:-30}" ;;
    long)  seconds="${FUZZ_SECONDS:-3600}" ;;
    *) echo "usage: scripts/fuzz.sh short|long [target...]" >&2; exit 2 ;;
esac

targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(FuzzImageCut FuzzProtocol FuzzMidiInput)

source scripts/install-deps.sh

# clang and its libFuzzer runtime: needed here only, not by the normal build.
scripts/need-packages.sh clang libclang-rt-dev

source scripts/common.sh

jobs="${FUZZ_JOBS:-1}"
root="$PWD"
build="$(configure_preset fuzz)"
cmake --build --preset fuzz --target "${targets[@]}" -j"$(nproc)"
[ "${BUILD_ONLY:-}" != 1 ] || exit 0
build="$(cd "$build" && pwd)"

mkdir -p "$build/findings"
status=0

for target in "${targets[@]}"; do
    seeds="$root/fuzz/corpus/$target"

    if [ "$mode" = short ]; then
        # A fresh copy each time: CI starts from the committed seeds only.
        corpus="$(mktemp -d)"
    else
        corpus="$build/corpus/$target"
        mkdir -p "$corpus"
    fi

    log="$build/$target.log"
    echo "== $target: $seconds s ($mode, $jobs job(s))"

    options=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=4096
             -print_final_stats=1 -artifact_prefix="$build/findings/$target-")
    if [ "$jobs" -gt 1 ]; then
        # Each job writes fuzz-<n>.log into the folder it is started in.
        logs="$build/$target-jobs"
        rm -rf "$logs" && mkdir -p "$logs"
        (cd "$logs" && "$build/bin/$target" "$corpus" "$seeds" \
            -jobs="$jobs" -workers="$jobs" "${options[@]}") > "$log" 2>&1 || true
        grep -q -E "ERROR|$target:|runtime error" "$logs"/fuzz-*.log && failed=yes || failed=no
    else
        "$build/bin/$target" "$corpus" "$seeds" "${options[@]}" > "$log" 2>&1 && failed=no || failed=yes
    fi

    if [ "$failed" = yes ]; then
        status=1
        echo "   FAILED: see $log and $build/findings/"
        grep -m 5 -E "ERROR|FuzzImageCut:|FuzzProtocol:|FuzzMidiInput:|runtime error" "$log" | sed 's/^/   /' || true
    fi

    grep -E "^stat::number_of_executed_units|^stat::average_exec_per_sec|^stat::peak_rss_mb" "$log" | sed 's/^/   /' || true
    [ "$jobs" -le 1 ] || awk '/^stat::number_of_executed_units/ { sum += $2 } END { printf "   all %d jobs: %d executions\n", '"$jobs"', sum }' "$log"

    [ "$mode" = long ] || rm -rf "$corpus"
done

exit $status
