#!/usr/bin/env bash
# Checks that every C++ file in the repository follows .clang-format (JUCE's
# own layout). To mend: clang-format -i $(git ls-files '*.cpp' '*.h')
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/need-packages.sh clang-format

mapfile -t files < <(git ls-files '*.cpp' '*.h')
clang-format --dry-run --Werror "${files[@]}"
echo "format-check: ${#files[@]} files follow .clang-format"
