# What several scripts share: sourced by run.sh, test.sh, bench.sh and
# scripts/fuzz.sh, load-check.sh, package-check.sh, release-variant.sh and
# windows.sh, never run by itself.

# The sanitizers stop at their first report. The leak check passes by what
# the X libraries keep until the process ends (lsan.supp); nothing of ours.
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lsan.supp print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1 halt_on_error=1}"

# What a configure preset of CMakePresets.json says, inherited values
# included (cmake/PresetField.cmake reads the file): its build folder, relative
# to the tree where it lies in it, and a cache variable it sets
# (`preset_value release-variant FIRMWARE_ID`; empty when it sets none).
preset_dir()
{
    local folder
    folder="$(cmake -DPRESET="$1" -DFIELD=binaryDir -P "$(dirname "${BASH_SOURCE[0]}")/../cmake/PresetField.cmake")" || return 1
    printf '%s\n' "${folder#"$PWD"/}"
}
preset_value()
{
    cmake -DPRESET="$1" -DFIELD="cacheVariables.$2" -P "$(dirname "${BASH_SOURCE[0]}")/../cmake/PresetField.cmake"
}

# Configures the build of a CMake preset (further arguments go to cmake) and
# prints its build folder as preset_dir does. CMake's own output goes to
# standard error only when the configure fails.
configure_preset()
{
    local out
    out="$(cmake --preset "$@")" || { printf '%s\n' "$out" >&2; return 1; }
    preset_dir "$1"
}

# How many tests run at once: two per core. Most tests wait on the scaled
# pauses of the link and the simulated pedal rather than work the processor,
# under a sanitizer too (their times there are the plain build's).
# TEST_JOBS says otherwise.
test_jobs()
{
    echo "${TEST_JOBS:-$(( $(nproc) * 2 ))}"
}
