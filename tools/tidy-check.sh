#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy's checks, every warning an error) over the
# product code, with the compile commands of a configured build.
#
#   tools/tidy-check.sh [build folder]     (default: build, configured by ./test.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build}"

tools/need-packages.sh clang-tidy

[ -f "$build/compile_commands.json" ] || { echo "tidy-check: $build has no compile_commands.json; run ./test.sh first" >&2; exit 1; }

mapfile -t files < <(git ls-files 'src/*.cpp')
printf '%s\n' "${files[@]}" | xargs -P "$(nproc)" -n 1 clang-tidy -p "$build" --quiet
echo "tidy-check: ${#files[@]} files pass .clang-tidy"
