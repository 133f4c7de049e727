# What several scripts share: sourced by test.sh, scripts/load-check.sh and
# scripts/fuzz.sh, never run by itself.

# The sanitizers stop at their first report. The leak check passes by what
# the X libraries keep until the process ends (lsan.supp); nothing of ours.
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lsan.supp print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1 halt_on_error=1}"

# Configures the build of a CMake preset (CMakePresets.json; further
# arguments go to cmake) and prints its build folder, relative to the tree
# where it lies in it. CMake's own output goes to standard error only when
# the configure fails.
configure_preset()
{
    local out
    out="$(cmake --preset "$@")" || { printf '%s\n' "$out" >&2; return 1; }
    local folder
    folder="$(sed -n 's/^-- Build files have been written to: //p' <<< "$out" | tail -1)"
    [ -n "$folder" ] || { echo "configure_preset: cmake did not say where it wrote the build of preset $1" >&2; return 1; }
    printf '%s\n' "${folder#"$PWD"/}"
}

# A cache variable as a preset sets it: `preset_value release-variant FIRMWARE_ID`.
preset_value()
{
    cmake --preset "$1" -N | sed -n "s/^  $2=\"\\(.*\\)\"\$/\\1/p"
}

# How many tests run at once: two per core. Most tests wait on the scaled
# pauses of the link and the simulated pedal rather than work the processor,
# under a sanitizer too (their times there are the plain build's).
# TEST_JOBS says otherwise.
test_jobs()
{
    echo "${TEST_JOBS:-$(( $(nproc) * 2 ))}"
}
