#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy's checks, every warning an error) over the
# product code, with the compile commands of a configured build.
#
#   scripts/tidy-check.sh [build folder]     (default: build, configured by ./test.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build}"

scripts/need-packages.sh clang-tidy

[ -f "$build/compile_commands.json" ] || { echo "tidy-check: $build has no compile_commands.json; run ./test.sh first" >&2; exit 1; }

# run-clang-tidy takes the files from the compile commands, one clang-tidy a
# core; the pattern keeps it to the product's own sources. It prints each
# command it runs: only the diagnostics are worth keeping.
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
status=0
run-clang-tidy -p "$build" -quiet -j "$(nproc)" "^$PWD/src/.*\.cpp\$" > "$log" 2>&1 || status=$?
grep -v '^clang-tidy.* -p=' "$log" | grep -v '^[0-9]* warnings\? generated\.$' || true
checked=$(grep -c '^clang-tidy.* -p=' "$log" || true)
[ "$status" = 0 ] || { echo "tidy-check: clang-tidy found problems (above)" >&2; exit 1; }
[ "$checked" = "$(git ls-files 'src/*.cpp' | wc -l)" ] \
    || { echo "tidy-check: $checked files checked, but src/ has $(git ls-files 'src/*.cpp' | wc -l): is $build configured for this tree?" >&2; exit 1; }
echo "tidy-check: $checked files pass .clang-tidy"
