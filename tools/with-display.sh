#!/usr/bin/env bash
# Runs a command with an X display: the caller's, or a private Xvfb with a
# small window manager in it (without one JUCE finds no window-manager atoms
# and close requests go unanswered).
set -euo pipefail

if [ -n "${DISPLAY:-}" ] && xdpyinfo > /dev/null 2>&1; then
    exec "$@"
fi

for n in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
done

Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp > /dev/null 2>&1 &
xvfb=$!
trap 'kill ${wm:-} $xvfb 2> /dev/null || true' EXIT

export DISPLAY="$display"
# Each step waits for what it needs, up to 30 s on a loaded machine.
for _ in $(seq 1 300); do xdpyinfo > /dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo > /dev/null 2>&1 || { echo "with-display: Xvfb on $display never answered" >&2; exit 1; }
openbox > /dev/null 2>&1 &
wm=$!
# wmctrl answers once the window manager has announced itself on the root window.
for _ in $(seq 1 300); do wmctrl -m > /dev/null 2>&1 && break; sleep 0.1; done
wmctrl -m > /dev/null 2>&1 || { echo "with-display: openbox never took over $display" >&2; exit 1; }

"$@"
