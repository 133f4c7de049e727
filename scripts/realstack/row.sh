#!/usr/bin/env bash
# One row of the real-stack table, run inside the guest (scripts/realstack/
# guest.sh): plugs in the simulated pedal(s) as USB gadgets, runs the real
# program on JUCE's own MIDI service at real time, and leaves in
# $REALSTACK_OUT what happened: "result" (exit code, time, the program's
# verdict line), each pedal's report and what it received, the MIDI ports the
# sequencer listed, and the program's own log.
#
#   row.sh <row> <build folder>
set -uo pipefail
row="$1"
build="$2"
out="$REALSTACK_OUT"
program="$build/bin/FirmwareUpdater"
gadget_pedal="$build/bin/GadgetPedal"
logs="$HOME/.config/FirmwareUpdater/logs"

say() { echo "row $row: $*"; }

pedals=()
letters=()
# start_pedal <letter> <controller> [GadgetPedal options]
start_pedal()
{
    local letter="$1" controller="$2"
    shift 2
    "$gadget_pedal" --gadget "pedal$letter" --udc "$controller" --report "$out/pedal-$letter.txt" \
        --received "$out/received-$letter.syx" "$@" > "$out/pedal-$letter.log" 2>&1 &
    pedals+=($!)
    # Pedals plugged in later are not waited for.
    [[ " $* " == *" --plug-in-after "* || " $* " == *" --plug-in-on-signal "* ]] || letters+=("$letter")
}

# wait_for <seconds> <what> <command...>: polls the condition, never a fixed wait.
wait_for()
{
    local seconds="$1" what="$2"
    shift 2
    local end=$((SECONDS + seconds))
    until "$@"; do
        [ $SECONDS -lt $end ] || { say "$what never happened within $seconds s"; return 1; }
        sleep 0.1
    done
}

plugged_in() { grep -q "plugged in" "$out/pedal-$1.log" 2> /dev/null; }
# The USB-MIDI driver's ports ("<product> MIDI 1") in the sequencer's list.
usb_ports_listed() { [ "$(grep -c ' MIDI 1" ' /proc/asound/seq/clients)" -ge "$1" ]; }
newest_log() { ls -t "$logs"/*.log 2> /dev/null | head -1; }
log_says() { local f; f="$(newest_log)"; [ -n "$f" ] && grep -qE "$1" "$f"; }

# Clicks Update as a person would: once the window shows a pedal in its boot
# loader, at the button's place, until the program has taken the request.
click_through()
{
    "$program" 2> "$out/stderr.txt" &
    local pid=$!
    if [ -n "${late_pedal:-}" ]; then
        # The owner plugs the pedal in 5 s after the window has shown that
        # no pedal is there (its first search has ended).
        wait_for 120 "the first search ending without a pedal" log_says 'no pedal answered' || { kill $pid; wait $pid; return 1; }
        sleep 5
        kill -USR1 "$late_pedal"
        say "pedal plugged in"
    fi
    wait_for 120 "a pedal in its boot loader found" log_says 'pedal found on the port pair ".*[Bb][Oo][Oo][Tt]' || { kill $pid; wait $pid; return 1; }
    local window
    wait_for 30 "the window shown" bash -c 'xdotool search --onlyvisible --name "^Firmware Updater$" > /dev/null' || { kill $pid; wait $pid; return 1; }
    window="$(xdotool search --onlyvisible --name '^Firmware Updater$' | head -1)"
    # The Update button: 94 x 30 at the window's right, under the status line.
    local end=$((SECONDS + 30))
    until log_says 'update requested'; do
        [ $SECONDS -lt $end ] || { say "the Update click was never taken"; kill $pid; wait $pid; return 1; }
        xdotool mousemove --window "$window" 593 180 click 1
        sleep 0.5
    done
    wait_for 300 "an outcome shown" log_says 'the update is confirmed|the update reported a failure' || true
    wmctrl -i -c "$window"
    wait $pid
}
export -f click_through wait_for log_says newest_log say
export program out logs row

case "$row" in
    healthy-unattended | healthy-interactive | placeholder) start_pedal a dummy_udc.0 ;;
    # Wine lists MIDI ports once, at its start: the pedal restarts without
    # re-enumerating (same ports, same name, new firmware).
    windows-healthy) start_pedal a dummy_udc.0 --keep-enumeration ;;
    never-back) start_pedal a dummy_udc.0 --fault never-back ;;
    wrong-version) start_pedal a dummy_udc.0 --fault wrong-version ;;
    no-version) start_pedal a dummy_udc.0 --fault no-version ;;
    unplugged) start_pedal a dummy_udc.0 --fault unplug-at:40 ;;
    late-plug-in)
        start_pedal a dummy_udc.0 --plug-in-on-signal
        export late_pedal="${pedals[0]}"
        ;;
    two-pedals)
        start_pedal a dummy_udc.0
        start_pedal b dummy_udc.1
        ;;
    second-pedal-never-back | second-pedal-comes-back)
        fault=healthy
        [ "$row" = second-pedal-comes-back ] || fault=never-back
        start_pedal a dummy_udc.0 --fault "$fault"
        # On the new firmware, plugged in during the data blocks (after the
        # 20 s erase wait).
        start_pedal b dummy_udc.1 --fault running --plug-in-after 27000
        ;;
    *) say "no such row"; exit 2 ;;
esac

if [ "$row" != late-plug-in ]; then
    for letter in "${letters[@]}"; do
        wait_for 30 "pedal $letter plugged in" plugged_in "$letter" || exit 1
    done
    wait_for 30 "the sequencer listing ${#letters[@]} USB-MIDI port(s)" usb_ports_listed "${#letters[@]}" || exit 1
fi
cat /proc/asound/seq/clients > "$out/ports-at-start.txt"

start=$SECONDS
case "$row" in
    *interactive | late-plug-in) timeout 600 scripts/with-display.sh bash -c click_through ;;
    windows-*)
        # The Windows build's own prefix, read-only from the host, made
        # writable for this run only.
        mkdir -p /root/wine /root/wine-upper /root/wine-work
        mount -t overlay overlay -o "lowerdir=$PWD/build-windows-release/wine,upperdir=/root/wine-upper,workdir=/root/wine-work" /root/wine \
            || { say "could not lay a writable layer over the Wine prefix"; exit 1; }
        export WINEPREFIX=/root/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
        logs="$WINEPREFIX/drive_c/users/root/AppData/Roaming/FirmwareUpdater/logs"
        timeout 900 scripts/with-display.sh wine build-windows-release/bin/FirmwareUpdater.exe --autoupdate 2> "$out/stderr.txt"
        ;;
    *) timeout 600 scripts/with-display.sh "$program" --autoupdate 2> "$out/stderr.txt" ;;
esac
code=$?
seconds=$((SECONDS - start))
cat /proc/asound/seq/clients > "$out/ports-at-end.txt"

for pid in "${pedals[@]}"; do kill -TERM "$pid"; done
for pid in "${pedals[@]}"; do wait "$pid"; done
cp "$(newest_log)" "$out/program.log" 2> /dev/null

{
    echo "exit code: $code"
    echo "seconds: $seconds"
    echo "verdict: $(grep '^FirmwareUpdater: ' "$out/stderr.txt" | tail -1 | sed 's/^FirmwareUpdater: //')"
} > "$out/result"
cat "$out/result"
