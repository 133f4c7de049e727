#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang into build-fuzz/ and runs each.
#
#   tools/fuzz.sh short [target...]   CI: each target for 30 s from its seed corpus
#   tools/fuzz.sh long  [target...]   each target for an hour, keeping what it finds
#
# FUZZ_SECONDS sets the time per target in either mode; FUZZ_BUILD the build
# folder (build-fuzz). The long mode grows its corpus in <build>/corpus/<target>/
# (seeded from fuzz/corpus/<target>/), so a second long run goes on where the
# first stopped. A finding is written to <build>/findings/ and fails the
# script; replay it with
#   build-fuzz/bin/<target> build-fuzz/findings/<file>
set -euo pipefail
cd "$(dirname "$0")/.."

mode="${1:-short}"
shift || true

case "$mode" in
    short) seconds="${FUZZ_SECONDS:-30}" ;;
    long)  seconds="${FUZZ_SECONDS:-3600}" ;;
    *) echo "usage: tools/fuzz.sh short|long [target...]" >&2; exit 2 ;;
esac

targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(FuzzImageCut FuzzProtocol FuzzMidiInput)

source tools/install-deps.sh

# clang and its libFuzzer runtime: needed here only, not by the normal build.
tools/need-packages.sh clang libclang-rt-dev

build="${FUZZ_BUILD:-build-fuzz}"
CC=clang CXX=clang++ cmake -S . -B "$build" -DFUZZ=ON > /dev/null
cmake --build "$build" --target "${targets[@]}" -j"$(nproc)"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1 halt_on_error=1}"

mkdir -p "$build/findings"
status=0

for target in "${targets[@]}"; do
    seeds="fuzz/corpus/$target"

    if [ "$mode" = short ]; then
        # A fresh copy each time: CI starts from the committed seeds only.
        corpus="$(mktemp -d)"
    else
        corpus="$build/corpus/$target"
        mkdir -p "$corpus"
    fi

    log="$build/$target.log"
    echo "== $target: $seconds s ($mode)"

    if ! "$build/bin/$target" "$corpus" "$seeds" \
            -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=4096 \
            -print_final_stats=1 -artifact_prefix="$build/findings/$target-" > "$log" 2>&1; then
        status=1
        echo "   FAILED: see $log and $build/findings/"
        grep -m 5 -E "ERROR|FuzzImageCut:|FuzzProtocol:|FuzzMidiInput:|runtime error" "$log" | sed 's/^/   /' || true
    fi

    grep -E "^stat::number_of_executed_units|^stat::average_exec_per_sec|^stat::peak_rss_mb" "$log" | sed 's/^/   /' || true

    [ "$mode" = long ] || rm -rf "$corpus"
done

exit $status
