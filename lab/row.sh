#!/usr/bin/env bash
# One row of the real-stack table, run inside the guest (lab/guest.sh):
# plugs in the simulated pedal(s) as USB gadgets, runs the real program on
# JUCE's own MIDI service at real time, and leaves in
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
usb_ports_listed_exactly() { [ "$(grep -c ' MIDI 1" ' /proc/asound/seq/clients)" -eq "$1" ]; }
# The sound card the USB-MIDI driver made of pedal <letter> (named after its
# port name, the USB product string); empty while there is none.
pedal_card()
{
    local name
    name="$(sed -n 's/^GadgetPedal: plugged in as "\(.*\)"$/\1/p' "$out/pedal-$1.log" 2> /dev/null | tail -1)"
    [ -n "$name" ] && sed -n "s/^ *\([0-9]*\) \[.*\]: USB-Audio - $name\$/\1/p" /proc/asound/cards | head -1
}
pedal_card_listed() { [ -n "$(pedal_card "$1")" ]; }
newest_log() { ls -t "$logs"/*.log 2> /dev/null | head -1; }
log_says() { local f; f="$(newest_log)"; [ -n "$f" ] && grep -qE "$1" "$f"; }
# log_says_after <first> <then>: a line matching <then> follows one matching <first>.
log_says_after()
{
    local f
    f="$(newest_log)"
    [ -n "$f" ] && awk -v first="$1" -v then="$2" 'seen && $0 ~ then { found = 1; exit } $0 ~ first { seen = 1 } END { exit ! found }' "$f"
}
boot_found='pedal found on the port pair ".*[Bb][Oo][Oo][Tt]'
more_pedals_status='status shown: more than one pedal is connected: unplug all but the one to update'
window_shown() { xdotool search --onlyvisible --name '^Firmware Updater$' > /dev/null; }
help_shown() { xdotool search --onlyvisible --name '^Firmware Update Help$' > /dev/null; }
help_gone() { ! help_shown; }
# The pedals' USB devices (the gadgets' vendor id) as the host enumerated
# them: bus and device number, new at every enumeration.
usb_pedal_devices()
{
    local d
    for d in /sys/bus/usb/devices/*; do
        [ "$(cat "$d/idVendor" 2> /dev/null)" = 1209 ] && echo "$(cat "$d/busnum")-$(cat "$d/devnum")"
    done
    return 0
}
# enumerated_anew <devices before>: a pedal's USB device not among them. (The
# guest has no /dev/fd: no process substitution.)
enumerated_anew()
{
    local device
    for device in $(usb_pedal_devices); do
        grep -qxF "$device" <<< "$1" || return 0
    done
    return 1
}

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
        local plugged_at=$SECONDS
        say "pedal plugged in"
    fi
    wait_for 120 "a pedal in its boot loader found" log_says 'pedal found on the port pair ".*[Bb][Oo][Oo][Tt]' || { kill $pid; wait $pid; return 1; }
    if [ -n "${late_pedal:-}" ]; then
        echo "$((SECONDS - plugged_at))" > "$out/found-after-plug-in"
        say "pedal found $((SECONDS - plugged_at)) s after it was plugged in"
    fi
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

# The interactive rows below share these steps; each sets or reads the
# program's pid and its window.
# Starts the program and waits until its window shows a pedal in its boot loader.
open_with_pedal()
{
    "$program" 2> "$out/stderr.txt" &
    pid=$!
    wait_for 120 "a pedal in its boot loader found" log_says "$boot_found" || return 1
    wait_for 30 "the window shown" window_shown || return 1
    window="$(xdotool search --onlyvisible --name '^Firmware Updater$' | head -1)"
}
# What the program is doing, for a row that waited for it in vain: the
# windows shown, where each of its threads waits in the kernel, and (with
# gdb) where each waits in the program. Written to hang.txt.
look_at_program()
{
    {
        echo "windows shown:"
        xdotool search --onlyvisible --name . getwindowname %@ 2>&1
        echo "threads (name, kernel wait):"
        local task
        for task in /proc/"$pid"/task/*; do echo "$(cat "$task/comm") $(cat "$task/wchan")"; done
        ! command -v gdb > /dev/null || gdb -p "$pid" -batch -ex 'thread apply all bt' 2>&1
    } > "$out/hang.txt"
}
# After a step that never happened: the program is looked at and stopped,
# the row fails.
abandon() { look_at_program; kill "$pid"; wait "$pid"; return 1; }
# Clicks Update at the button's place until the program has taken the request.
click_update()
{
    local end=$((SECONDS + 60))
    until log_says 'update requested'; do
        [ $SECONDS -lt $end ] || { say "the Update click was never taken"; return 1; }
        xdotool mousemove --window "$window" 593 180 click 1
        sleep 0.5
    done
}
# The program has ended (a child that ended stays a zombie until waited for).
program_ended() { [ ! -e "/proc/$pid" ] || [ "$(awk '{ print $3 }' "/proc/$pid/stat" 2> /dev/null)" = Z ]; }
# Closes the window as a person would and waits for the program to end. A
# program still running a minute later is looked at (what windows are shown,
# where its threads wait: hang.txt) and stopped.
close_window()
{
    wmctrl -i -c "$window"
    if ! wait_for 60 "the program ending after its window was closed" program_ended; then
        look_at_program
        kill "$pid"
    fi
    wait "$pid"
}

# A pedal in its boot loader is held; a second pedal of the model is plugged
# in beside it, then unplugged again. Update is never clicked through.
beside_held()
{
    open_with_pedal || { abandon; return 1; }
    kill -USR1 "$second_pedal"
    wait_for 60 "pedal b plugged in" plugged_in b || { abandon; return 1; }
    say "pedal b plugged in"
    wait_for 60 "the status saying that more than one pedal is connected" log_says "$more_pedals_status" || { abandon; return 1; }
    # Update must not be possible now. A person clicks it, then Help: the
    # window handles the two clicks in order, so once the help shows, the
    # Update click has been handled too, and taken or not.
    xdotool mousemove --window "$window" 593 180 click 1
    xdotool mousemove --window "$window" 593 17 click 1
    # The window answers once the searches that the second pedal's ports set
    # off are over: each asks every same-named pair, 300 ms a pair, on the
    # message thread, and the emulated guest adds to that.
    wait_for 120 "the help window shown after the clicks on Update and Help" help_shown || { abandon; return 1; }
    if log_says 'update requested'; then
        say "the Update click was taken while two pedals were connected"
        abandon
        return 1
    fi
    say "the Update click was let pass while two pedals were connected"
    wmctrl -i -c "$(xdotool search --onlyvisible --name '^Firmware Update Help$' | head -1)"
    wait_for 120 "the help window closed" help_gone || { abandon; return 1; }

    kill -USR2 "$second_pedal"
    wait_for 60 "pedal b unplugged" grep -q "unplugged" "$out/pedal-b.log" || { abandon; return 1; }
    wait_for 60 "the sequencer listing only pedal a's USB-MIDI port" usb_ports_listed_exactly 1 || { abandon; return 1; }
    say "pedal b unplugged"
    wait_for 60 "pedal a offered again after pedal b left" log_says_after 'more than one pedal' "$boot_found" || { abandon; return 1; }
    say "pedal a offered again"
    close_window
}

# The pedal in its boot loader is found; its USB cable is pulled and put
# back at once; then Update is clicked.
replug_before_update()
{
    open_with_pedal || { abandon; return 1; }
    local before
    before="$(usb_pedal_devices)"
    kill -USR2 "$replug_pedal"
    wait_for 60 "the pedal's cable put back" bash -c '[ "$(grep -c "plugged in as" "$out/pedal-a.log")" -ge 2 ]' || { abandon; return 1; }
    wait_for 60 "the host enumerating the pedal anew" enumerated_anew "$before" || { abandon; return 1; }
    wait_for 60 "the sequencer listing the pedal's USB-MIDI port again" usb_ports_listed 1 || { abandon; return 1; }
    say "pedal replugged ($before -> $(usb_pedal_devices | tr '\n' ' '))"
    click_update || { abandon; return 1; }
    # Either the update runs to its outcome, or the program finds that the
    # pair it held no longer answers, starts nothing and offers the pedal
    # again.
    wait_for 300 "an outcome shown, or the pedal offered again" \
        bash -c 'log_says "the update is confirmed|the update reported a failure" || log_says_after "update requested" "$boot_found"' \
        || true
    close_window
}

# The pedal's raw MIDI device is held when the program starts (interactive);
# once its first search has ended without a pedal, the other program lets go,
# and the port watch is to find the pedal by itself. Update is never clicked.
# The row's judge reads the reason the window gave.
held_then_let_go()
{
    "$program" 2> "$out/stderr.txt" &
    pid=$!
    wait_for 120 "the first search ending without a pedal" log_says 'no pedal answered the identity request' || { abandon; return 1; }
    wait_for 30 "the window shown" window_shown || { abandon; return 1; }
    window="$(xdotool search --onlyvisible --name '^Firmware Updater$' | head -1)"
    # The owner closes the other program a few seconds after reading the
    # status, while the port watch keeps looking.
    sleep 3
    kill "$holder"
    wait_for 30 "the holder letting go of the raw MIDI device" raw_midi_free || { abandon; return 1; }
    local let_go_at=$SECONDS
    say "the holder let go of the pedal's raw MIDI device"
    # Not finding it is an answer, not a hang: the window is closed as usual.
    if wait_for 60 "the pedal found after the holder let go" log_says_after 'no pedal answered the identity request' "$boot_found"; then
        echo "$((SECONDS - let_go_at))" > "$out/found-after-let-go"
        say "pedal found $((SECONDS - let_go_at)) s after the holder let go"
    fi
    close_window
}
# The holder owns neither direction of the pedal's raw MIDI device any more
# (the sequencer's own opening, for the program, shows no process).
raw_midi_free() { ! grep -q "Owner PID *: $holder\$" "/proc/asound/card$card/midi0"; }

# An unattended update during whose data blocks a second pedal, already on
# the new firmware, is plugged in: once the log says the blocks are going out,
# whatever the guest's speed.
second_during_blocks()
{
    "$program" --autoupdate 2> "$out/stderr.txt" &
    local pid=$!
    if wait_for 120 "the data blocks going out" log_says 'sending the data blocks'; then
        kill -USR1 "$second_pedal"
        say "pedal b plugged in during the data blocks"
    fi
    wait "$pid"
}

# Unattended, the pedal plugged in at the moment the program starts, as an
# owner who plugs it in and starts the updater at once, or a script started
# by the plug-in: its ports may not be listed yet when the program first
# looks, nor the pedal listen yet once they are.
with_start()
{
    kill -USR1 "$late_pedal"
    "$program" --autoupdate 2> "$out/stderr.txt"
}

export -f click_through with_start wait_for log_says newest_log say second_during_blocks
export -f log_says_after window_shown help_shown help_gone plugged_in usb_ports_listed usb_ports_listed_exactly
export -f usb_pedal_devices enumerated_anew open_with_pedal abandon click_update program_ended close_window beside_held replug_before_update
export -f held_then_let_go raw_midi_free look_at_program
export program out logs row boot_found more_pedals_status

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
    # The first identity request that reaches it is lost on the way.
    late-plug-in-lost-request)
        start_pedal a dummy_udc.0 --plug-in-on-signal --lose-identity-requests 1
        export late_pedal="${pedals[0]}"
        ;;
    # Its USB link settles only 6 s after the host first speaks to it: the
    # program's first search and its asks at every look go unheard.
    plugged-with-start-unattended)
        start_pedal a dummy_udc.0 --plug-in-on-signal --deaf-for 6000
        export late_pedal="${pedals[0]}"
        ;;
    second-pedal-beside-held-new | second-pedal-beside-held-boot)
        start_pedal a dummy_udc.0
        running=()
        [ "$row" = second-pedal-beside-held-boot ] || running=(--fault running)
        start_pedal b dummy_udc.1 "${running[@]}" --plug-in-on-signal --unplug-on-signal
        export second_pedal="${pedals[1]}"
        ;;
    replug-before-update)
        start_pedal a dummy_udc.0 --replug-on-signal
        export replug_pedal="${pedals[0]}"
        ;;
    two-pedals)
        start_pedal a dummy_udc.0
        start_pedal b dummy_udc.1
        ;;
    second-pedal-never-back | second-pedal-comes-back)
        fault=healthy
        [ "$row" = second-pedal-comes-back ] || fault=never-back
        start_pedal a dummy_udc.0 --fault "$fault"
        # On the new firmware, plugged in during the data blocks
        # (second_during_blocks).
        start_pedal b dummy_udc.1 --fault running --plug-in-on-signal
        export second_pedal="${pedals[1]}"
        ;;
    # snd-seq is a module in the guest's kernel: unloaded, with the modules
    # that use it, before the pedal is plugged in, it leaves the machine as
    # one that never loaded it: /dev/snd/seq is gone, the pedal's USB-MIDI
    # device is there.
    sequencer-missing)
        busybox rmmod snd_virmidi snd_seq_virmidi snd_seq_dummy snd_seq_midi snd_seq_midi_event snd_seq \
            || { say "could not unload the sequencer's modules"; exit 1; }
        start_pedal a dummy_udc.0
        ;;
    sequencer-closed-to-user | pedal-raw-midi-held | pedal-raw-midi-let-go) start_pedal a dummy_udc.0 ;;
    *) say "no such row"; exit 2 ;;
esac

if [[ "$row" != late-plug-in* && "$row" != plugged-with-start-* ]]; then
    for letter in "${letters[@]}"; do
        wait_for 30 "pedal $letter plugged in" plugged_in "$letter" || exit 1
    done
    if [ "$row" = sequencer-missing ]; then
        wait_for 30 "the USB-MIDI driver taking pedal a" pedal_card_listed a || exit 1
    else
        wait_for 30 "the sequencer listing ${#letters[@]} USB-MIDI port(s)" usb_ports_listed "${#letters[@]}" || exit 1
    fi
fi
cat /proc/asound/seq/clients > "$out/ports-at-start.txt" 2>&1

# What stands between the program and the pedal, set up once the pedal's
# ports are there, and recorded beside the row's results.
user=""
holder=""
case "$row" in
    sequencer-missing)
        { cat /proc/asound/cards; ls -l /dev/snd; } > "$out/sound-devices.txt"
        [ ! -e /dev/snd/seq ] || { say "/dev/snd/seq is there although snd-seq was unloaded"; exit 1; }
        ;;
    sequencer-closed-to-user)
        # The sound devices as Debian's udev leaves them, group audio and mode
        # 0660 (the guest's devtmpfs alone gives root and 0600), and a user of
        # the machine who is not in that group, added to copies of /etc/passwd
        # and /etc/group laid over the read-only ones.
        chgrp audio /dev/snd/* && chmod 0660 /dev/snd/* || { say "could not set the sound devices' group and mode"; exit 1; }
        user=player
        mkdir -p /tmp/etc "/tmp/home-$user"
        cp /etc/passwd /etc/group /tmp/etc/
        echo "$user:x:4242:4242::/tmp/home-$user:/bin/bash" >> /tmp/etc/passwd
        echo "$user:x:4242:" >> /tmp/etc/group
        mount --bind /tmp/etc/passwd /etc/passwd && mount --bind /tmp/etc/group /etc/group \
            || { say "could not add the user $user"; exit 1; }
        chown "$user:$user" "/tmp/home-$user"
        logs="/tmp/home-$user/.config/FirmwareUpdater/logs"
        { id "$user"; ls -l /dev/snd; } > "$out/sound-devices.txt"
        # The row shows nothing unless the device is really closed to the user.
        if setpriv --reuid="$user" --regid="$user" --init-groups sh -c ': <> /dev/snd/seq' 2> /dev/null; then
            say "the user $user can open /dev/snd/seq"
            exit 1
        fi
        ;;
    pedal-raw-midi-held | pedal-raw-midi-let-go)
        # Another program holds the pedal's raw MIDI device for reading and
        # writing, as a program that talks to the device itself does.
        card="$(pedal_card a)"
        bash -c 'exec 3<> "$1" && exec sleep infinity' holder "/dev/snd/midiC${card}D0" &
        holder=$!
        wait_for 30 "the holder owning both directions of /dev/snd/midiC${card}D0" \
            bash -c '[ "$(grep -c "Owner PID *: $1\$" "$2")" -eq 2 ]' held "$holder" "/proc/asound/card$card/midi0" || exit 1
        { echo "/dev/snd/midiC${card}D0, held by pid $holder:"; cat "/proc/asound/card$card/midi0"; } > "$out/raw-midi-held.txt"
        export holder card
        ;;
esac

start=$SECONDS
case "$row" in
    *interactive | late-plug-in*) timeout 600 scripts/with-display.sh bash -c click_through ;;
    second-pedal-beside-held-*) timeout 600 scripts/with-display.sh bash -c beside_held ;;
    pedal-raw-midi-let-go) timeout 600 scripts/with-display.sh bash -c held_then_let_go ;;
    replug-before-update) timeout 900 scripts/with-display.sh bash -c replug_before_update ;;
    second-pedal-never-back | second-pedal-comes-back) timeout 600 scripts/with-display.sh bash -c second_during_blocks ;;
    plugged-with-start-unattended) timeout 600 scripts/with-display.sh bash -c with_start ;;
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
    sequencer-closed-to-user)
        timeout 600 scripts/with-display.sh setpriv --reuid="$user" --regid="$user" --init-groups \
            env HOME="/tmp/home-$user" USER="$user" LOGNAME="$user" "$program" --autoupdate 2> "$out/stderr.txt"
        ;;
    *) timeout 600 scripts/with-display.sh "$program" --autoupdate 2> "$out/stderr.txt" ;;
esac
code=$?
seconds=$((SECONDS - start))
cat /proc/asound/seq/clients > "$out/ports-at-end.txt" 2>&1

# The holder may have let go already (pedal-raw-midi-let-go).
[ -z "$holder" ] || { kill "$holder" 2> /dev/null; wait "$holder"; }
for pid in "${pedals[@]}"; do kill -TERM "$pid"; done
for pid in "${pedals[@]}"; do wait "$pid"; done
cp "$(newest_log)" "$out/program.log" 2> /dev/null

{
    echo "exit code: $code"
    echo "seconds: $seconds"
    echo "verdict: $(grep '^FirmwareUpdater: ' "$out/stderr.txt" | tail -1 | sed 's/^FirmwareUpdater: //')"
} > "$out/result"
cat "$out/result"
