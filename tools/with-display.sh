#!/usr/bin/env bash
# Runs a command with an X display: the caller's, or a private Xvfb with a
# small window manager in it (without one JUCE finds no window-manager atoms
# and close requests go unanswered).
set -euo pipefail

if [ -n "${DISPLAY:-}" ] && xdpyinfo > /dev/null 2>&1; then
    exec "$@"
fi

xvfb=""
wm=""
stop_display()
{
    # Waits until both have ended: a server that is still closing has already
    # removed its lock file but still holds the display number's abstract
    # socket, and the next private display would meet it there.
    kill $wm $xvfb 2> /dev/null || true
    wait $wm $xvfb 2> /dev/null || true
}
trap stop_display EXIT

display=""
for n in $(seq 90 140); do
    if [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; then
        continue
    fi

    Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp > /dev/null 2>&1 &
    xvfb=$!

    # Each step waits for what it needs, up to 30 s on a loaded machine. A
    # server that could not take the number ends at once; then the next one.
    for _ in $(seq 1 300); do
        kill -0 "$xvfb" 2> /dev/null || break
        DISPLAY=":$n" xdpyinfo > /dev/null 2>&1 && break
        sleep 0.1
    done

    if kill -0 "$xvfb" 2> /dev/null && DISPLAY=":$n" xdpyinfo > /dev/null 2>&1; then
        display=":$n"
        break
    fi

    stop_display
    xvfb=""
done
[ -n "$display" ] || { echo "with-display: no private Xvfb display could be started" >&2; exit 1; }

export DISPLAY="$display"
openbox > /dev/null 2>&1 &
wm=$!
# wmctrl answers once the window manager has announced itself on the root window.
for _ in $(seq 1 300); do
    kill -0 "$wm" 2> /dev/null || break
    wmctrl -m > /dev/null 2>&1 && break
    sleep 0.1
done
wmctrl -m > /dev/null 2>&1 || { echo "with-display: openbox never took over $display" >&2; exit 1; }

"$@"
