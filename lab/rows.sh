#!/usr/bin/env bash
# The real-stack table: each row boots a fresh guest (lab/guest.sh),
# plugs in the simulated pedal(s) as USB gadgets and runs the real program at
# real time against them (lab/row.sh), then judges what the
# program said and did and what the pedal received. Prints the table, writes
# it to build-realstack/table.md and exits 1 when any row went otherwise than
# expected.
#
#   lab/rows.sh            every row
#   lab/rows.sh <row> ...  those rows
#
# A row named with "-loaded" after another row's name is that row with the
# host under load beside the guest (stress-ng --cpu 2, installed if missing).
#
# The release rows use build-release (scripts/release-variant.sh's image, 150
# blocks); the placeholder row uses build. Both are built here if needed.
set -euo pipefail
cd "$(dirname "$0")/.."

all_rows=(
    healthy-unattended healthy-interactive placeholder
    never-back wrong-version no-version unplugged late-plug-in
    late-plug-in-lost-request late-plug-in-loaded late-plug-in-lost-request-loaded
    plugged-with-start-unattended replug-before-update
    two-pedals second-pedal-beside-held-new second-pedal-beside-held-boot
    second-pedal-never-back second-pedal-comes-back
    sequencer-closed-to-user sequencer-missing pedal-raw-midi-held
    pedal-raw-midi-let-go windows-healthy
)
rows=("$@")
[ ${#rows[@]} -gt 0 ] || rows=("${all_rows[@]}")

needs_placeholder=false
needs_release=false
needs_windows=false
needs_load=false
for row in "${rows[@]}"; do
    [[ "$row" != *-loaded ]] || needs_load=true
    case "$row" in
        placeholder) needs_placeholder=true ;;
        windows-*) needs_release=true; needs_windows=true ;;
        *) needs_release=true ;;
    esac
done
# Quiet unless something fails: the build's output says nothing about the rows.
build_quietly()
{
    "$@" > build-realstack/build.log 2>&1 || { tail -30 build-realstack/build.log >&2; exit 1; }
}
mkdir -p build-realstack
if $needs_load && ! command -v stress-ng > /dev/null; then
    build_quietly apt-get install -y stress-ng
fi
# A build folder that has been built (CI's release variant has just made
# build-release; its release manifest is there) only brings the two programs up
# to date: making the release image again would rebuild everything that embeds it.
bring_up_to_date()
{
    local folder="$1"
    shift
    if [ -f "$folder/release-manifest.txt" ]; then
        source scripts/install-deps.sh
        build_quietly cmake --build "$folder" -j"$(nproc)" --target FirmwareUpdater GadgetPedal
    else
        build_quietly env BUILD_ONLY=1 "$@"
    fi
}
! $needs_release || bring_up_to_date build-release scripts/release-variant.sh
! $needs_placeholder || bring_up_to_date build ./test.sh
# The Windows program with the release variant's image, in its own folder.
if $needs_windows; then
    build_quietly env WINDOWS_PRESET=windows-release scripts/windows.sh zip
fi

value() { sed -n "s/^$2: //p" "$1" 2> /dev/null | head -1 || true; }

# Whether a file is the image a build carries: its SHA-256, as the build's
# release manifest names it.
is_image_of() { [ "$(sha256sum < "$1" | cut -d' ' -f1)" = "$(value "$2/release-manifest.txt" image-sha256)" ]; }

# What the row's program wrote in its log ($program_log, set for each row).
log_has() { grep -qE "$1" "$program_log" 2> /dev/null; }
log_lacks() { ! log_has "$1"; }
# log_has_line_ending <text>: a line of the log ends with this text, taken as
# it is (no pattern).
log_has_line_ending()
{
    TEXT="$1" awk 'substr($0, length($0) - length(ENVIRON["TEXT"]) + 1) == ENVIRON["TEXT"] { found = 1 } END { exit ! found }' "$program_log" 2> /dev/null
}
# log_has_after <first> <then>: a line matching <then> follows one matching <first>.
log_has_after() { awk -v first="$1" -v then="$2" 'seen && $0 ~ then { found = 1; exit } $0 ~ first { seen = 1 } END { exit ! found }' "$program_log" 2> /dev/null; }
# The search's own line on more than one pedal, not the status it showed.
search_found_more_pedals() { grep -v 'status shown: ' "$program_log" 2> /dev/null | grep -q 'more than one pedal'; }
boot_found='pedal found on the port pair ".*[Bb][Oo][Oo][Tt]'

table=build-realstack/table.md
{
    echo "| row | verdict | exit code | time | what the pedal received | as expected |"
    echo "|---|---|---|---|---|---|"
} > "$table"
failed=0

for row in "${rows[@]}"; do
    # The row that runs in the guest; "-loaded" only loads the host beside it.
    base="${row%-loaded}"
    build=build-release
    [ "$row" != placeholder ] || build=build
    # A Windows row's pedal is the release variant's; its program is
    # build-windows-release's.
    dir="build-realstack/rows/$row"
    rm -rf "$dir"
    mkdir -p "$dir"
    printf 'exec bash lab/row.sh %q %q\n' "$base" "$build" > "$dir.job"
    # What the row cannot run without, checked by the guest before it starts.
    needs=(lab/row.sh scripts/with-display.sh "$build/bin/FirmwareUpdater" "$build/bin/GadgetPedal")
    case "$row" in
        windows-*) needs+=(build-windows-release/bin/FirmwareUpdater.exe build-windows-release/wine) ;;
    esac
    need_args=()
    for need in "${needs[@]}"; do need_args+=(--need "$need"); done
    echo "=== row $row ==="
    # The host's two cores busy beside the guest, for the whole row, in a
    # process group of its own that ends with the row.
    load=""
    if [ "$base" != "$row" ]; then
        setsid stress-ng --cpu 2 --timeout 1800s --quiet &
        load=$!
    fi
    set +e
    lab/guest.sh --timeout 900 "${need_args[@]}" "$dir" "$dir.job" 2> "$dir.guest-stderr"
    guest_code=$?
    set -e
    if [ -n "$load" ]; then
        kill -- -"$load" 2> /dev/null || true
        wait "$load" 2> /dev/null || true
    fi
    cat "$dir.guest-stderr" >&2

    code="$(value "$dir/result" "exit code")"
    verdict="$(value "$dir/result" verdict)"
    # A row that never got to its result says why, instead of an empty line:
    # what the guest could not see, or the end of the job's or the guest's
    # own output.
    if [ ! -f "$dir/result" ]; then
        why="$(cat "$dir/guest-error" 2> /dev/null || true)"
        [ -n "$why" ] || why="$(tail -1 "$dir/job.log" 2> /dev/null || true)"
        [ -n "$why" ] || why="$(tail -1 "$dir.guest-stderr" 2> /dev/null || true)"
        verdict="no result (guest exit $guest_code): ${why:-the guest said nothing}"
        code="${code:-none}"
    fi
    seconds="$(value "$dir/result" seconds)"
    a="$dir/pedal-a.txt"
    b="$dir/pedal-b.txt"
    received="erase $(value "$a" "erase commands"), blocks $(value "$a" "data blocks"), version requests $(value "$a" "version requests"), transfer $(value "$a" transfer), runs $(value "$a" "running version")"
    identical=no
    [ -f "$dir/received-a.syx" ] && is_image_of "$dir/received-a.syx" "$build" && identical=yes
    received="$received; image byte-identical: $identical"
    [ ! -f "$b" ] || received="$received; second pedal: identity requests $(value "$b" "identity requests"), erase $(value "$b" "erase commands"), version requests $(value "$b" "version requests")"
    lost="$(value "$a" "identity requests lost on the way")"
    [ "${lost:-0}" = 0 ] || received="$received; identity requests lost on the way: $lost"
    [ ! -f "$dir/found-after-plug-in" ] || received="$received; found $(cat "$dir/found-after-plug-in") s after the plug-in"
    [ -z "$load" ] || received="$received; host under stress-ng --cpu 2"
    [ ! -f "$dir/found-after-let-go" ] || received="$received; found $(cat "$dir/found-after-let-go") s after the holder let go"
    program_log="$dir/program.log"
    [ ! -f "$dir/hang.txt" ] || received="$received; the program did not end within 60 s of its window's closing (hang.txt)"
    if [ "$row" = replug-before-update ]; then
        # Whether the program's port watch saw the cable out before the click:
        # a search between the first find and the Update request.
        watch_saw=no
        awk -v found="$boot_found" 'seen && /update requested/ { exit } seen && (/no pedal answered/ || $0 ~ found) { saw = 1; exit } $0 ~ found { seen = 1 } END { exit ! saw }' "$program_log" 2> /dev/null && watch_saw=yes
        received="$received; replugged $(value "$a" replugged); the port watch saw the replug before the click: $watch_saw"
    fi

    # The rows in which no pedal can be reached: why, as the program should
    # say it (on standard error after "no update: ", and in its log).
    reason=""
    case "$row" in
        sequencer-closed-to-user) reason='the MIDI system is closed to this user (/dev/snd/seq): join the group "audio", then log out and in' ;;
        sequencer-missing) reason='the MIDI system cannot be opened: /dev/snd/seq is missing: load the snd-seq module' ;;
        pedal-raw-midi-held) reason="the pedal's MIDI port is in use by another program: close other music programs" ;;
    esac
    [ "$row" != pedal-raw-midi-let-go ] || reason="the pedal's MIDI port is in use by another program: close other music programs"
    [ -z "$reason" ] || received="identity requests $(value "$a" "identity requests"), $received"

    # What each row must show.
    ok=yes
    expect() { "$@" || ok="no ($*)"; }
    case "$base" in
        healthy-* | late-plug-in | late-plug-in-lost-request | plugged-with-start-unattended | second-pedal-comes-back)
            expect [ "$code" = 0 ]
            expect [ "$identical" = yes ]
            expect [ "$(value "$a" transfer)" = intact ]
            [[ "$verdict" == *confirmed* ]] || ok="no (verdict)"
            ;;
        placeholder)
            expect [ "$code" = 255 ]
            expect [ "$(value "$a" "erase commands")" = 0 ]
            expect [ "$(value "$a" "data blocks")" = 0 ]
            ;;
        windows-healthy)
            # The image reaches the pedal intact through JUCE's Windows MIDI
            # code; the restart cannot be seen (Wine lists ports once), so the
            # written pedal's pair never goes away and is never asked again:
            # a failure, never a success, and the program ends with that
            # failure's code (a crash after the verdict would end otherwise).
            expect [ "$identical" = yes ]
            expect [ "$(value "$a" transfer)" = intact ]
            expect [ "$code" = 255 ]
            [[ "$verdict" == "update failed: the pedal did not come back"* ]] || ok="no (verdict)"
            ;;
        sequencer-closed-to-user | sequencer-missing | pedal-raw-midi-held)
            # Nothing reaches the pedal, not even an identity request; the
            # program says why.
            expect [ "$code" = 255 ]
            expect [ "$verdict" = "no update: $reason" ]
            expect log_has_line_ending "no pedal answered the identity request: $reason"
            expect [ "$(value "$a" "identity requests")" = 0 ]
            expect [ "$(value "$a" "erase commands")" = 0 ]
            expect [ "$(value "$a" "data blocks")" = 0 ]
            ;;
        pedal-raw-midi-let-go)
            # While the raw MIDI device was held, the window said why no
            # pedal was found; once the holder let go, the port watch found
            # the pedal within a few of its looks. Nothing was written; the
            # window closed without an update: 0.
            expect [ "$code" = 0 ]
            expect log_has_line_ending "no pedal answered the identity request: $reason"
            expect log_has_after "no pedal answered the identity request: $reason" "$boot_found"
            found_after="$(cat "$dir/found-after-let-go" 2> /dev/null || true)"
            expect [ "${found_after:-999}" -le 10 ]
            expect [ "$(value "$a" "erase commands")" = 0 ]
            expect [ "$(value "$a" "data blocks")" = 0 ]
            expect log_lacks 'update requested'
            ;;
        two-pedals)
            expect [ "$code" = 255 ]
            expect [ "$(value "$a" "erase commands")" = 0 ]
            expect [ "$(value "$b" "erase commands")" = 0 ]
            ;;
        second-pedal-beside-held-*)
            # Nothing is written to either; the window said why and let no
            # Update through, then offered the held pedal again once the
            # second had gone. The window closed without an update: 0.
            expect [ "$code" = 0 ]
            expect [ "$(value "$a" "erase commands")" = 0 ]
            expect [ "$(value "$b" "erase commands")" = 0 ]
            expect [ "$(value "$a" "data blocks")" = 0 ]
            expect [ "$(value "$b" "unplugged for good")" = yes ]
            expect log_has 'status shown: more than one pedal is connected: unplug all but the one to update'
            expect search_found_more_pedals
            expect log_has_after 'more than one pedal' "$boot_found"
            expect log_lacks 'update requested'
            ;;
        replug-before-update)
            # The update reached a pedal that answers and was confirmed; or
            # the program found that the pair it held did not answer, sent
            # nothing and offered the pedal again.
            expect [ "$(value "$a" replugged)" = 1 ]
            if [ "$code" = 0 ] && [[ "$verdict" == "update confirmed"* ]]; then
                expect [ "$identical" = yes ]
                expect [ "$(value "$a" transfer)" = intact ]
            else
                [[ "$verdict" != "update confirmed"* ]] || ok="no (verdict)"
                expect [ "$(value "$a" "erase commands")" = 0 ]
                expect [ "$(value "$a" "data blocks")" = 0 ]
                expect log_has_after 'update requested' "$boot_found"
            fi
            ;;
        *)
            expect [ "$code" = 255 ]
            [[ "$verdict" != *confirmed* ]] || ok="no (verdict)"
            ;;
    esac
    case "$base" in
        second-pedal-never-back | second-pedal-comes-back) expect [ "$(value "$b" "version requests")" = 0 ] ;;
        late-plug-in-lost-request)
            # The loss happened, and the program found the pedal anyway soon
            # after (it looks again at a pair that did not answer).
            expect [ "$lost" = 1 ]
            found_after="$(cat "$dir/found-after-plug-in" 2> /dev/null || true)"
            expect [ "${found_after:-999}" -le 30 ]
            ;;
        plugged-with-start-unattended)
            # The pedal did not listen at first, and the run waited for it.
            expect [ "${lost:-0}" -ge 1 ]
            expect log_lacks 'no pedal answered'
            ;;
    esac
    # A row without a result failed before any of the above could be judged.
    [ -f "$dir/result" ] || ok="no (no result)"
    [ "$ok" = yes ] || failed=1

    echo "| $row | $verdict | $code | ${seconds:-?} s | $received | $ok |" >> "$table"
    tail -1 "$table"
done

# The transfer's timing as the pedal saw it, beside the sender's own log.
timing=build-realstack/timing.md
{
    echo "| row | erase wait, sender | erase wait, pedal | block gaps, sender's progress reports (ms) | block gaps, pedal (ms) | bytes/s, pedal |"
    echo "|---|---|---|---|---|---|"
    for row in "${rows[@]}"; do
        dir="build-realstack/rows/$row"
        [ -n "$(value "$dir/pedal-a.txt" "block gap ms")" ] || continue
        sender_erase="$(sed -n 's/.*erase wait over after \([0-9.]*\) s.*/\1 s/p' "$dir/program.log" 2> /dev/null | head -1)"
        sender_gaps="$(sed -n 's/.*gaps between their progress reports (ms): //p' "$dir/program.log" 2> /dev/null | head -1)"
        echo "| $row | ${sender_erase:--} | $(value "$dir/pedal-a.txt" "erase wait ms") ms | ${sender_gaps:--} | $(value "$dir/pedal-a.txt" "block gap ms") | $(value "$dir/pedal-a.txt" "bytes per second") |"
    done
} > "$timing"

echo
cat "$table"
echo
cat "$timing"
exit $failed
